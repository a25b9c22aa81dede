#pragma once
// The scheduler's log file "CRON.log": blocks of text appended whole, one open of the file each, and
// the lock that keeps the blocks of concurrent runs apart.
#include <string>
#include <string_view>

#include "VelmoraExport.h"
#include "tarvandcore/RKDateTime.h"
#include "tarvandcore/RKString.h"
#include "tarvandcore/RKSync.h"

// Serialises the writes of the log file. Held only while one block is written, never across a
// commit or a wait.
extern VELMORA_API RKCriticalSection glbLogFileCS;

// The separator line of the log's blocks: 68 hyphen-minus and a line feed.
VELMORA_API const std::string& BOLogDashLine();

// A date-time as the log and the console show it: local time, UTF-8.
VELMORA_API std::string BOLogDate(const RKDateTime& t);

// Appends `block` to the log file under glbLogFileCS. A log that cannot be written is passed over;
// the console names its path and the reason once, and again after a block could be written.
// False when the block was not written.
VELMORA_API bool BOAppendLogBlock(std::string_view block);
