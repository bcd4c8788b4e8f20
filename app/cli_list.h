// tavik-smart-update --cli --list: the devices attached in DFU mode, each
// with its USB path, its name, its serial number and the memory of each of
// its alternate settings (name, start, sectors and their sizes, and whether
// they can be read, erased and written); with --json, one JSON object per
// device and line. It looks once, without waiting; with no device attached
// it prints nothing and says so on standard error. Each device is opened
// briefly, without being claimed, for its serial number and memory layout;
// one that cannot be opened is listed with why they are unknown.
#pragma once

#include <ostream>
#include <string>

namespace app {

void listDevices(std::ostream& out, std::ostream& err, bool json, const std::string& programName);

}  // namespace app
