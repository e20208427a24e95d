# What `cmake --install BUILD --prefix P` puts in P: the library with its public headers, the
# bundle it finds on its own, the two programs, and the files a host's build finds it by.
#   P/lib/libnorvale.so.1.0.0 (+ .so.1, .so)     P/include/norvale/*.h
#   P/share/norvale/Norvale.bundle               P/share/norvale/demo/ (the demo's photo, record)
#   P/bin/norvale-config-service, norvale-demo   (RUNPATH $ORIGIN/../lib)
#   P/lib/cmake/Norvale/ (find_package(Norvale CONFIG): Norvale::norvale)
#   P/lib/pkgconfig/norvale.pc
# Every installed file names the others relative to itself, so the tree can be moved.

set(NORVALE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Norvale")

install(TARGETS norvale EXPORT NorvaleTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/include/norvale" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/Norvale.bundle"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/norvale")

foreach(program norvale-config-service norvale-demo)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${NORVALE_BIN_TO_LIB}")
    install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()
if(TARGET norvale-demo)
  install(FILES ${NORVALE_DEMO_DATA} DESTINATION "${CMAKE_INSTALL_DATADIR}/norvale/demo")
endif()

# The CMake package.
install(EXPORT NorvaleTargets NAMESPACE Norvale:: DESTINATION "${NORVALE_CMAKE_DIR}")
configure_package_config_file("${CMAKE_SOURCE_DIR}/cmake/NorvaleConfig.cmake.in"
  "${CMAKE_BINARY_DIR}/NorvaleConfig.cmake" INSTALL_DESTINATION "${NORVALE_CMAKE_DIR}")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/NorvaleConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/NorvaleConfig.cmake" "${CMAKE_BINARY_DIR}/NorvaleConfigVersion.cmake"
  DESTINATION "${NORVALE_CMAKE_DIR}")

# pkg-config: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH NORVALE_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig"
  "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" NORVALE_PC_TO_PREFIX "${NORVALE_PC_TO_PREFIX}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/norvale.pc.in" "${CMAKE_BINARY_DIR}/norvale.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/norvale.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
