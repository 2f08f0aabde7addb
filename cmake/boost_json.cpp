// Boost.JSON's compiled part for the Windows tree, where no Boost library
// build is at hand: the library's own single source header.
#include <boost/json/src.hpp>
