// Where the 68-point landmark model is read from: a path set here, else the environment variable
// NORVALE_LANDMARK_MODEL, else the system's copy. Each path's model loads once per process.
// Context: any thread.
#pragma once

#include <optional>
#include <string>

namespace norvale::platform {

inline constexpr const char* kDefaultLandmarkModelPath =
    "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

std::string landmarkModelPath();
// Absent restores the environment variable / default. Detectors made afterwards use the new path.
void setLandmarkModelPath(std::optional<std::string> path);

// Loads the models now (they otherwise load with the first detector); answers the error
// description when the landmark model cannot be read.
std::optional<std::string> preloadFaceModels();

}  // namespace norvale::platform
