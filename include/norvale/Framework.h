// Everything a C++ host uses: the entry object, the codes, the check screen, the window and main
// loop that show it, and the camera, device orientation and feedback log the check stands on.
// Context: see each header.
#pragma once

#include "norvale/Camera.h"
#include "norvale/Codes.h"
#include "norvale/Device.h"
#include "norvale/Feedback.h"
#include "norvale/LivenessTiv.h"
#include "norvale/MainLoop.h"
#include "norvale/Screen.h"
#include "norvale/Version.h"
#include "norvale/Window.h"
