// A session of the DfuSe library: the tables behind its handles (open files,
// images, running operations), the mappings it handed out, the devices it
// holds for a run and what its last smart erase found for the write after
// it. One session per device lets several devices be driven at once in one
// process, none of them seeing another's handles or findings. The C
// interface (dfuse.h) works on defaultSession(); these members are its calls
// on a session of the caller's choice, with the same codes and records.
//
// Handles of every session come from one counter, so a handle of one session
// given to another finds nothing there instead of a wrong object. A failing
// call keeps its cause as the calling thread's last failure (last_failure.h),
// whichever session it was made on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

#include "dfuse/dfuse.h"
#include "dfuse/image_comparison.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/smart_update.h"

namespace dfuse {

struct PlanResult;
struct SessionTables;
class UsbBus;

class Session {
public:
    // On the process's current USB bus (usb_bus_choice.h), or on the bus
    // given: a libusb context of the session's own lets several devices'
    // transfers go on side by side instead of taking turns in one context.
    explicit Session(std::shared_ptr<UsbBus> bus = nullptr);
    // Stops and joins the operations still running, then lets go of the
    // devices held and of every handle and mapping left.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // DfuSe files and images: STDFUFILES_...
    DfuCode openExistingDfuFile(const char* path, DfuFileHandle* file, std::uint16_t* vendorId,
                                std::uint16_t* productId, std::uint16_t* bcdDevice,
                                std::uint8_t* imageCount);
    DfuCode readImageFromDfuFile(DfuFileHandle file, std::uint32_t index, DfuImageHandle* image);
    // One image, the caller's to destroy, holding the elements of every
    // target of the open file for the alternate setting, in file order: a
    // file may split what goes to one memory over several targets. Fails,
    // with the file at fault, when no target is for that setting, when its
    // elements hold no byte at all, or when two of them cover the same
    // address.
    DfuCode readAlternateImage(DfuFileHandle file, std::uint8_t alternateSetting,
                               DfuImageHandle* image);
    DfuCode getImageAlternate(DfuImageHandle image, std::uint8_t* alternate);
    DfuCode duplicateImage(DfuImageHandle image, DfuImageHandle* copy);
    DfuCode filterImageForOperation(DfuImageHandle image, const MappingElement* element,
                                    std::uint32_t operation, std::uint32_t filterOption);
    DfuCode destroyImage(DfuImageHandle* image);
    DfuCode closeDfuFile(DfuFileHandle file);
    // The plan that the latest successful filter of this image for this
    // operation made. Fails for an unknown image, one not filtered for the
    // operation, or one whose filter failed (a file that does not fit the
    // device erases nothing).
    PlanResult operationPlanFor(DfuImageHandle image, std::uint32_t operation) const;

    // Device mappings: STDFUPRT_CreateMappingFromDevice and _DestroyMapping.
    DfuCode createMappingFromDevice(const char* devicePath, MappingElement** mapping,
                                    std::uint32_t* elementCount);
    DfuCode destroyMapping(MappingElement** mapping);

    // Operations: STDFUPRT_LaunchOperation in the mode chosen (the C call
    // launches plain ones), _GetOperationStatus and _StopOperation.
    DfuCode launchOperation(const OperationContext* context, UpdateMode mode,
                            DfuOperationId* operationId);
    DfuCode getOperationStatus(DfuOperationId operationId, OperationContext* context) const;
    DfuCode stopOperation(DfuOperationId operationId, OperationContext* context);
    // How the operation stands beyond its record; nothing for an unknown or
    // stopped operation.
    std::optional<OperationOutcome> operationOutcome(DfuOperationId operationId) const;

    // Compares the image, filtered for the erase, with the memory of the
    // device on the path, reading each sector as a smart erase does before it
    // erases, and reckons how long its update in the mode given would take;
    // erases and writes nothing. Returns once it is done or stop is asked
    // for. Works through the session's hold on the path
    // when there is one, so that a refusal to read holds for the rest of the
    // run, else claims the interface for the comparison alone. Fails as a
    // launch does, for an image or a device that cannot be worked with, and
    // when stopped.
    DfuCode compareImage(const char* devicePath, DfuImageHandle image, UpdateMode mode,
                         std::stop_token stop, ImageComparison* comparison);

    // A device held for a whole update run: its DFU interface is claimed
    // once, at the run's first request, and kept until the run ends, so that
    // no other program can take the device between one file's erase and its
    // write, or between files. While a path is held, this session's mappings
    // of it and operations on it go through the hold's claim instead of
    // opening the device themselves, and what one of them learns of the
    // device (that it refuses to read its memory) holds for the rest of the
    // run.
    //
    // Fails when the claim fails (UsbError::Busy: another program, or
    // another session, holds the interface) or when this session holds the
    // path already.
    DfuCode holdDevice(const char* devicePath);
    // Whether the device held on the path still answers a status request;
    // not once it has gone away, even if it is back by now as a new
    // attachment. Only while no operation runs on it.
    bool heldDeviceAnswers(const char* devicePath) const;
    // Ends the hold on the path; an operation still running keeps the claim
    // until it ends. Fails when this session does not hold the path.
    DfuCode releaseDevice(const char* devicePath);

private:
    std::unique_ptr<SessionTables> tables_;
};

// The session the C interface works on; it ends with the process, stopping
// whatever still runs on it.
Session& defaultSession();

}  // namespace dfuse
