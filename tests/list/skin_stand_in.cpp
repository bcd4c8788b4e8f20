// Until the skin store's library is part of the build, the list's tests and
// benchmark link this stand-in: the one skin store instance, with only the
// colour slots the list reads.
#include "skin/global.h"

CGlobal::~CGlobal() = default;

CGlobal theSkin;
