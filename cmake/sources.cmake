# The sources of every build of the intro, as file patterns from the source
# folder: CMakeLists.txt globs them, and scripts/build-web.sh and
# scripts/build-dos.sh read them through scripts/sources.sh. A file added to
# a folder listed here is built wherever the folder is; a new folder or file
# of its own is one edit here. One set() a line, so that the scripts can read
# it without CMake.
set(INTRO_MACHINE_SOURCES src/pc/*.cpp)
set(INTRO_KIT_SOURCES src/kit/*.cpp)
set(INTRO_PROGRAM_SOURCES src/driver/*.cpp src/vga/*.cpp src/scroller/*.cpp src/setup/*.cpp src/music/*.cpp src/assets/*.cpp)
set(INTRO_HEADLESS_SOURCES src/host/headless/*.cpp)
set(INTRO_HOST_COMMON_SOURCES src/host/common/*.cpp)
set(INTRO_VIDEO_SOURCES src/host/video/*.cpp)
set(INTRO_HOST_SOURCES src/host/*.cpp)
set(INTRO_WINDOW_SOURCES src/host/sdl/*.cpp)
set(INTRO_WEB_SOURCES src/host/web/*.cpp src/host/main.cpp src/host/settings.cpp src/host/cp437.cpp)
set(INTRO_DOS_SOURCES src/host/dos/*.cpp)
set(INTRO_WIN32_SOURCES src/host/win32/*.cpp)
set(INTRO_WIN32_MACHINE_SOURCES src/pc/win32/*.cpp)
# The Linux desktop's own files among the lists above, which the Windows
# build leaves out: win32's disk files, platform and own image stand in for them.
set(INTRO_LINUX_ONLY_SOURCES src/pc/disk_posix.cpp src/host/desktop_platform.cpp src/host/own_image.cpp)
