// The terminal-side bridge's MQL5 source, built as C++ on top of mql5.hpp.
#include "mql5.hpp"

#include "ZentaviraBridge.mq5"
