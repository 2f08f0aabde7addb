// The source the shared precompiled headers are built with (see CMakeLists.txt).
