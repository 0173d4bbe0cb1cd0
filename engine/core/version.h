// The program's own version, shown in its sign-of-life line.
#pragma once

#define FWSETUP_VERSION_TEXT u"0.1.0"
