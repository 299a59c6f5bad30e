// Kit start-up (file sharing, the local output, video detection, OUTBUFF,
// RASEM, KQ_DEBUG, the door context's start values, the exit procedure, the
// banner) and the date and time texts the kit shows.
#pragma once

#include "kit/io/text.h"

namespace kit {

void KitStartup();
Text<8> DateText();
Text<8> TimeText();

}  // namespace kit
