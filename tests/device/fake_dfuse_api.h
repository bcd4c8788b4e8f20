// A stand-in for the DfuSe library at link level: the calls of this test
// program on any session land here, are written down in order with the
// sessions they were made on, and answer as the test scripted them; a
// scripted failure leaves its scripted cause as the library's last failure,
// and operations end as scripted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dfuse/dfuse.h"
#include "dfuse/last_failure.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/session.h"

namespace fake_dfuse {

struct Script {
    bool holdWorks = true;
    bool heldAnswers = true;  // whether the device held still answers
    bool mappingWorks = true;
    std::uint32_t mappingCount = 2;
    bool fileOpens = true;
    // The alternate setting of each target of the file, in file order.
    std::vector<std::uint8_t> targets;
    bool filterWorks = true;
    bool launchWorks = true;       // launching an erase
    bool writeLaunchWorks = true;  // launching a write
    bool statusWorks = true;
    std::uint8_t percent = 0;  // what status and stop report
    // The last failure each failing call leaves.
    dfuse::CallFailure holdFailure{dfuse::FailureArea::Device, dfuse::UsbError::Busy,
                                   "holding failed"};
    dfuse::CallFailure mappingFailure{dfuse::FailureArea::Device, dfuse::UsbError::Other,
                                      "mapping failed"};
    dfuse::CallFailure fileFailure{dfuse::FailureArea::File, dfuse::UsbError::None,
                                   "opening failed"};
    dfuse::CallFailure filterFailure{dfuse::FailureArea::File, dfuse::UsbError::None,
                                     "the file does not fit the device"};
    dfuse::CallFailure launchFailure{dfuse::FailureArea::Device, dfuse::UsbError::Other,
                                     "launching failed"};
    // How a launched operation stands.
    dfuse::OperationOutcome outcome;
    bool compareWorks = true;
    dfuse::CallFailure compareFailure{dfuse::FailureArea::Device, dfuse::UsbError::NoDevice,
                                      "comparing failed"};
    // What a comparison that works finds.
    dfuse::ImageComparison comparison;
};

// Clears the log and the handles, and takes the script for the next calls.
void reset(Script script);
// One line per call, such as "Hold(USB-BUS1-PORT1-IF0)",
// "CreateMapping(USB-BUS1-PORT1-IF0)", "ReadAlternate(1) = image 101",
// "Filter(image 12, element 1, 4)", "Launch(image 12, 3)" (plain),
// "Launch(image 12, 3, smart)", "Compare(USB-BUS1-PORT1-IF0, image 12,
// smart)" or "Stop(42)"; status queries are not written down. The image of an
// alternate setting is numbered after its first target: 100 + its index.
std::vector<std::string> calls();
// Devices held and not yet released.
std::vector<std::string> heldDevices();
// Images made and not yet destroyed.
std::vector<DfuImageHandle> liveImages();
bool mappingLive();
OperationContext lastLaunched();
// Operations launched and not yet stopped.
std::vector<DfuOperationId> runningOperations();
// Every session a call was made on, status queries included.
std::vector<const dfuse::Session*> sessionsCalled();

}  // namespace fake_dfuse
