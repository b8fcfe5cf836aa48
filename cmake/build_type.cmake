# A build configured without CMAKE_BUILD_TYPE is optimised and carries debug
# information, as a user's first `cmake -S . -B build` should be; without
# this, CMake compiles with neither -O nor -g.
get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
endif()
