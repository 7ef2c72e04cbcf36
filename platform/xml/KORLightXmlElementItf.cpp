/*
 * Defines the interface's destructor out of line, in one source file.
 */
#include "KORLightXmlElementItf.h"

KORLightXmlElementItf::~KORLightXmlElementItf() = default;
