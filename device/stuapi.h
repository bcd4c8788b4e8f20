// The device-access object: detects the DFU device, and for each update file
// checks it, picks its image for one memory of the device, prepares that image
// for erasing and for writing, and starts the erase, all through the DfuSe
// library's C calls.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/dfu_interface_source.h"
#include "dfuse/dfuse.h"

class STUAPI {
public:
    explicit STUAPI(std::unique_ptr<device::DfuInterfaceSource> source);
    // Releases the mapping and a write image still kept.
    virtual ~STUAPI();
    STUAPI(const STUAPI&) = delete;
    STUAPI& operator=(const STUAPI&) = delete;

    // 1 when the last DFU interface listed has exactly the expected
    // description, else 0. Runs on the device watcher's thread.
    int IsDevicePresent(const std::string& expectedDescription);
    // 1 when the device could be mapped and the file opens as a DFU file.
    int CheckFile(const std::string& path);
    // 1 when the erase of the file's image for the alternate setting runs:
    // operationId names it and upgradeImage holds the image for the write.
    int LoadAndLaunch(const std::string& path, std::int32_t alternateSetting);

    // The upper-cased path of the device last seen; kept when none is seen.
    std::string devicePath() const;
    const std::string& deviceDescription() const { return deviceDescription_; }
    std::uint32_t mappingCount() const { return mappingCount_; }

    // Read and written by the update sequencer as well.
    DfuOperationId operationId = 0;
    DfuImageHandle upgradeImage = 0;

private:
    bool replaceMapping(const std::string& path);

    std::unique_ptr<device::DfuInterfaceSource> source_;
    mutable std::mutex devicePathMutex_;  // the watcher writes it while a launch reads it
    std::string devicePath_;
    std::string deviceDescription_;
    MappingElement* mapping_ = nullptr;
    const std::uint32_t filterOption_ = 0;
    std::uint32_t mappingCount_ = 0;
};
