// The exported version symbols.
#include "norvale/Version.h"

extern "C" {

const double NorvaleVersionNumber = 1.0;
const unsigned char NorvaleVersionString[] = "Norvale framework, project Norvale-Linux, build 1\n";
}
