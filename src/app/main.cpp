// zentavira: the desktop application.
#include "app/app.hpp"

int main(int argc, char** argv) { return zv::app::app_main(argc, argv); }
