// Control URBs are answered inside SUBMITURB, as soon as they arrive: the
// device model needs no wall-clock time to answer, and a URB that is already
// complete when the client polls keeps libusb from spinning on poll().
// A device that does not answer leaves the URB pending until the client
// discards it, as a silent device on a real bus would.
#include "tools/virtual_device_runner/usbfs_node.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "dfuse/little_endian.h"

namespace tavik::vdev {
namespace {

// A control URB's buffer starts with the setup packet; the data stage follows it directly.
constexpr std::size_t kSetupSize = 8;
// A silent device must not hold up the node's thread: the URB stays pending
// and the client's own timeout discards it.
constexpr auto kDeviceTimeout = std::chrono::milliseconds(1);
// The last of these promises that finished URBs can be reaped after an unplug, which the gone_
// branch of handle() keeps.
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr long kFullSpeed = 2;  // enum usb_device_speed: USB_SPEED_FULL

// The ioctl's argument is the client's pointer; this fetches what it points to.
UMockdevIoctlData* pointee(UMockdevIoctlData* arg, std::size_t length) {
    GError* error = nullptr;
    // The result is a reference of the caller's own, to be released with g_object_unref. Null
    // means the client's memory could not be read, which callers report as EFAULT.
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, length, &error);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    return data;
}

bool readUnsigned(UMockdevIoctlData* arg, unsigned& value) {
    UMockdevIoctlData* data = pointee(arg, sizeof value);
    if (!data) {
        return false;
    }
    // Copied out so that the reference can be given up here; on failure the caller's value is left
    // as it was.
    std::memcpy(&value, data->data, sizeof value);
    g_object_unref(data);
    return true;
}

// Maps a device error to a negative errno, the form in which the request handlers return failures;
// handle() splits it up for the client. URB statuses do not come from here: submitUrb picks those
// itself, since a timeout there leaves the URB pending.
long errorOf(dfuse::UsbError error) {
    switch (error) {
        case dfuse::UsbError::None:
            return 0;
        case dfuse::UsbError::Stall:
            return -EPIPE;
        case dfuse::UsbError::NoDevice:
            return -ENODEV;
        case dfuse::UsbError::Busy:
            return -EBUSY;
        case dfuse::UsbError::Access:
            return -EACCES;
        case dfuse::UsbError::Timeout:
            return -ETIMEDOUT;
        case dfuse::UsbError::Other:
            break;
    }
    return -EIO;
}

}  // namespace

UsbfsNode::UsbfsNode(std::recursive_mutex& lock, dfuse::UsbDevice& device,
                     const DeviceDescriptors& descriptors, const std::string& fifoPath,
                     RequestHook onRequest, bool heldByAnotherProgram)
    : lock_(lock),
      device_(device),
      descriptors_(descriptors),
      gate_(fifoPath),
      onRequest_(std::move(onRequest)),
      heldByAnotherProgram_(heldByAnotherProgram),
      thread_(std::make_unique<NodeThread>()) {
    // Made last, when the gate, the file table and the thread exist, since the signal handler uses
    // them all. The signal holds a bare pointer to this node, so the destructor has to disconnect
    // it.
    handler_ = static_cast<UMockdevIoctlBase*>(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
}

UsbfsNode::~UsbfsNode() {
    // The order matters: first no new ioctl can arrive, then the thread works off its queue, and
    // only then are the files taken apart, which those tasks still use.
    g_signal_handlers_disconnect_by_data(handler_, this);
    thread_.reset();
    for (auto& [client, file] : files_) {
        forget(file);
        g_object_unref(client);
    }
    g_object_unref(handler_);
}

// On umockdev's worker thread: the client waits until its ioctl completes,
// so nothing else of it reaches the worker meanwhile.
gboolean UsbfsNode::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    auto* node = static_cast<UsbfsNode*>(self);
    // The quick path answers on the worker thread itself. Everything else goes to the node's
    // thread, so a slow request does not hold up the worker and with it the other nodes.
    if (node->answeredAtOnce(client)) {
        return TRUE;
    }
    // The queued task needs the client after this handler has returned, so it holds a reference
    // until the request is handled.
    g_object_ref(client);
    node->thread_->post([node, client] {
        node->handle(client);
        g_object_unref(client);
    });
    return TRUE;
}

// Only the client's own requests add to what it may reap, so what it finds
// empty here stays empty until its thread has handled the next one.
bool UsbfsNode::answeredAtOnce(UMockdevIoctlClient* client) {
    if (umockdev_ioctl_client_get_request(client) != USBDEVFS_REAPURBNDELAY) {
        return false;
    }
    std::lock_guard guard(lock_);
    auto file = files_.find(client);
    // Only a known file with nothing to reap is answered here. A new file must first be entered by
    // handle(), and after a disconnect the answer is ENODEV rather than EAGAIN.
    if (gone_ || file == files_.end() || !file->second.completed.empty()) {
        return false;
    }
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return true;
}

void UsbfsNode::forgetClosedFiles() {
    // Closing the file releases its interfaces and forgets its URBs, as the
    // kernel does. umockdev does not tell us of a closed connection, so the
    // files are checked whenever another one opens or a claim collides.
    for (auto it = files_.begin(); it != files_.end();) {
        // The table holds a reference on each client, so this pointer stays valid after the
        // connection has closed, and no new client can appear under the same address while the
        // entry exists.
        UMockdevIoctlClient* client = it->first;
        if (umockdev_ioctl_client_get_connected(client)) {
            ++it;
            continue;
        }
        forget(it->second);
        it = files_.erase(it);
        g_object_unref(client);
    }
    // The files dropped may have held the only URBs left to reap, in which case the gate must
    // close again.
    updateGate();
}

void UsbfsNode::forget(OpenFile& file) {
    // After a disconnect there is no attachment left to release interfaces on, so only the file's
    // own references are given up.
    if (!gone_) {
        for (unsigned interface : file.claimed) {
            device_.releaseInterface(static_cast<std::uint8_t>(interface));
        }
    }
    for (auto& urb : file.completed) {
        drop(urb);
    }
    for (auto& urb : file.pending) {
        drop(urb);
    }
    if (file.waitingReap) {
        g_object_unref(file.waitingReap);
        file.waitingReap = nullptr;
    }
}

void UsbfsNode::handle(UMockdevIoctlClient* client) {
    // Held for the whole request, so an unplug waits until the request is done. It is recursive
    // and shared by all nodes of the port.
    std::lock_guard guard(lock_);
    // The first ioctl on a connection stands for opening the file. Closed files are cleared out
    // first, so their interfaces are free before the new one claims any. The reference taken here
    // is given back by forgetClosedFiles or the destructor.
    if (!files_.count(client)) {
        forgetClosedFiles();
        g_object_ref(client);
        files_.try_emplace(client);
    }
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // What a request not listed below is answered with.
    long result = -ENOTTY;

    if (gone_) {
        // After a disconnect only the URBs that already ended can still be reaped.
        if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
            // Never waits: no URB can end any more, so a parked reap would never be completed.
            // Once the finished URBs are used up, the answer is ENODEV.
            result = reapUrb(client, arg, false);
        } else {
            result = -ENODEV;
        }
    } else {
        switch (request) {
            case USBDEVFS_SUBMITURB:
                result = submitUrb(client, arg);
                break;
            case USBDEVFS_REAPURB:
                result = reapUrb(client, arg, true);
                // Returning without completing the ioctl keeps the client blocked, as REAPURB
                // should. Either complete() or disconnect() finishes it later.
                if (result == -EAGAIN) {
                    return;  // parked; completed when a URB ends
                }
                break;
            case USBDEVFS_REAPURBNDELAY:
                result = reapUrb(client, arg, false);
                break;
            case USBDEVFS_DISCARDURB:
                result = discardUrb(client, arg);
                break;
            case USBDEVFS_GET_CAPABILITIES:
                if (UMockdevIoctlData* data = pointee(arg, sizeof kCapabilities)) {
                    std::memcpy(data->data, &kCapabilities, sizeof kCapabilities);
                    g_object_unref(data);
                    result = 0;
                } else {
                    result = -EFAULT;
                }
                break;
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_RELEASEINTERFACE: {
                unsigned interface = 0;
                if (!readUnsigned(arg, interface)) {
                    result = -EFAULT;
                } else {
                    result = request == USBDEVFS_CLAIMINTERFACE ? claim(client, interface)
                                                                : release(client, interface);
                }
                break;
            }
            case USBDEVFS_DISCONNECT_CLAIM:
                // No kernel driver is bound, so this is a plain claim.
                if (UMockdevIoctlData* data = pointee(arg, sizeof(usbdevfs_disconnect_claim))) {
                    // The number is copied out before the data is released.
                    unsigned interface =
                        reinterpret_cast<usbdevfs_disconnect_claim*>(data->data)->interface;
                    g_object_unref(data);
                    result = claim(client, interface);
                } else {
                    result = -EFAULT;
                }
                break;
            case USBDEVFS_SETINTERFACE:
                result = setInterface(client, arg);
                break;
            case USBDEVFS_SETCONFIGURATION: {
                unsigned configuration = 0;
                if (!readUnsigned(arg, configuration)) {
                    result = -EFAULT;
                } else {
                    // Byte 5 of the configuration descriptor is its bConfigurationValue. Choosing
                    // that one again succeeds and changes nothing; any other value is refused.
                    result = configuration == descriptors_.configuration[5] ? 0 : -EINVAL;
                }
                break;
            }
            case USBDEVFS_GETDRIVER:
                result = -ENODATA;  // no kernel driver is bound to the interface
                break;
            case USBDEVFS_IOCTL:
                result = driverIoctl(arg);
                break;
            case USBDEVFS_CLEAR_HALT:
            case USBDEVFS_RESETEP:
            case USBDEVFS_RESET:
                // Accepted without telling the device: nothing is reset, and claims and alternate
                // settings stay as they are.
                result = 0;
                break;
            case USBDEVFS_GET_SPEED:
                result = kFullSpeed;
                break;
            default:
                break;
        }
    }
    // Handlers return a negative errno or the ioctl's own result. -EBUSY becomes -1 with errno
    // EBUSY, while GET_SPEED's 2 is passed on as it is.
    umockdev_ioctl_client_complete(client, result < 0 ? -1 : result,
                                   result < 0 ? static_cast<int>(-result) : 0);
}

long UsbfsNode::submitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    Urb urb;
    // The URB keeps references on the client's structure and buffer until it is dropped, because
    // it may end long after this ioctl has returned.
    urb.data = pointee(arg, sizeof(usbdevfs_urb));
    if (!urb.data) {
        return -EFAULT;
    }
    auto* header = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
    // Only endpoint 0 exists; the kernel answers ENOENT for any other.
    if (header->type != USBDEVFS_URB_TYPE_CONTROL || (header->endpoint & 0x7F) != 0) {
        drop(urb);
        return header->type == USBDEVFS_URB_TYPE_CONTROL ? -ENOENT : -EINVAL;
    }
    // The length is signed in the kernel's structure. Comparing it as an int also turns away
    // negative values before the cast to gsize below.
    if (header->buffer_length < static_cast<int>(kSetupSize)) {
        drop(urb);
        return -EINVAL;
    }
    GError* error = nullptr;
    // Follows the pointer stored in the URB's buffer field to the client's buffer.
    urb.buffer = umockdev_ioctl_data_resolve(urb.data, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(header->buffer_length), &error);
    if (error) {
        g_error_free(error);
        drop(urb);
        return -EFAULT;
    }
    std::uint8_t* bytes = urb.buffer->data;
    const std::span<const std::uint8_t> setupBytes(bytes, kSetupSize);
    // Setup packet fields are little-endian: request type and request in bytes 0 and 1, value at
    // 2, index at 4, and the data length at 6.
    dfuse::ControlSetup setup{bytes[0], bytes[1], dfuse::readU16(setupBytes, 2),
                              dfuse::readU16(setupBytes, 4)};
    std::size_t length = dfuse::readU16(setupBytes, 6);
    // The data stage must fit behind the setup packet. With a buffer of 2056 bytes a length of
    // 2048 just fits, as 2048 + 8 = 2056; 2049 is refused.
    if (length + kSetupSize > static_cast<std::size_t>(header->buffer_length)) {
        drop(urb);
        return -EINVAL;
    }

    // The device works directly on the client's buffer behind the setup packet, so what it reads
    // back needs no further copy here.
    auto transfer = device_.controlTransfer(
        setup, std::span<std::uint8_t>(bytes + kSetupSize, length), kDeviceTimeout);
    // Runs for every outcome, a timeout included, with lock_ held and before the URB is completed.
    // The hook must therefore not plug or unplug from here; the timeline's only queues a sync for
    // the main loop. It is empty for the other DFU device.
    if (onRequest_) {
        onRequest_();
    }
    switch (transfer.error) {
        case dfuse::UsbError::None:
            // The length counts the data stage only, without the 8 setup bytes.
            complete(client, urb, 0, static_cast<int>(transfer.transferred));
            break;
        case dfuse::UsbError::Timeout:
            // SUBMITURB still succeeds. The URB now ends only through DISCARDURB or a disconnect;
            // the device is not asked again.
            files_[client].pending.push_back(urb);
            break;
        case dfuse::UsbError::NoDevice:
            complete(client, urb, -ESHUTDOWN, 0);
            break;
        case dfuse::UsbError::Stall:
            complete(client, urb, -EPIPE, 0);
            break;
        default:
            complete(client, urb, -EPROTO, 0);
            break;
    }
    // A stall or a vanished device is no failure of the submission: the client finds it in the
    // URB's status when it reaps.
    return 0;
}

void UsbfsNode::complete(UMockdevIoctlClient* client, Urb urb, int status, int actualLength) {
    // Ends a URB with its result. A reap already waiting gets it at once; otherwise it joins the
    // completed queue and opens the gate. Either way the caller's copy must not be used again,
    // since the references have moved on.
    auto* header = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
    header->status = status;
    header->actual_length = actualLength;
    OpenFile& file = files_[client];
    if (file.waitingReap) {
        UMockdevIoctlData* arg = file.waitingReap;
        // Cleared before the hand-over, so one parked reap takes exactly one URB and the next goes
        // to the queue.
        file.waitingReap = nullptr;
        handBack(client, arg, urb);
        g_object_unref(arg);
        // Finishes the REAPURB ioctl that handle() left open. The gate needs no update, as this
        // URB never entered the queue.
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    file.completed.push_back(urb);
    updateGate();
}

long UsbfsNode::reapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool wait) {
    OpenFile& file = files_[client];
    // Finished URBs come before the check for a disconnect, so those that ended before or during
    // an unplug are still delivered, oldest first.
    if (file.completed.empty()) {
        if (gone_) {
            return -ENODEV;
        }
        if (wait) {
            // The argument is needed after this request has been handled, hence a reference of its
            // own.
            file.waitingReap = static_cast<UMockdevIoctlData*>(g_object_ref(arg));
        }
        return -EAGAIN;
    }
    Urb urb = file.completed.front();
    file.completed.pop_front();
    handBack(client, arg, urb);
    // Taking the last finished URB closes the gate, so the client's next poll() sleeps again.
    updateGate();
    return 0;
}

void UsbfsNode::handBack(UMockdevIoctlClient*, UMockdevIoctlData* arg, Urb urb) {
    // REAPURB's argument points at the client's pointer, which receives the URB's address.
    if (UMockdevIoctlData* slot = pointee(arg, sizeof(void*))) {
        // The client gets back the address it submitted, by which it recognises its URB.
        umockdev_ioctl_data_set_ptr(slot, 0, urb.data);
        g_object_unref(slot);
    }
    drop(urb);
}

long UsbfsNode::discardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // DISCARDURB's argument is the client's URB address itself.
    gulong address = 0;
    std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, arg->data_len));
    OpenFile& file = files_[client];
    for (auto it = file.pending.begin(); it != file.pending.end(); ++it) {
        // Only pending URBs can be discarded, and they are matched by the address in the client's
        // memory, the same one that REAPURB hands back.
        if (it->data->client_addr == address) {
            Urb urb = *it;
            file.pending.erase(it);
            // Discarding does not make the URB vanish: it ends with ECONNRESET and must still be
            // reaped.
            complete(client, urb, -ECONNRESET, 0);
            return 0;
        }
    }
    return -EINVAL;  // already completed or never submitted
}

bool UsbfsNode::hasInterface(unsigned interface) const {
    for (const auto& summary : descriptors_.interfaces) {
        if (summary.number == interface) {
            return true;
        }
    }
    return false;
}

bool UsbfsNode::hasAlternateSetting(unsigned interface, unsigned alternateSetting) const {
    // The raw descriptors are searched because the interface summaries keep just the first
    // alternate setting of each interface.
    const auto& config = descriptors_.configuration;
    // Each descriptor starts with its length and type. A 9-byte configuration descriptor at 0
    // leads to the one at 9, and another 9 bytes lead to 18. A length below 2 ends the walk, as 0
    // would keep it in place forever.
    for (std::size_t at = 0; at + 4 <= config.size() && config[at] >= 2; at += config[at]) {
        // Type 4 is an interface descriptor, with the interface number in byte 2 and the alternate
        // setting in byte 3.
        if (config[at + 1] == 4 && config[at + 2] == interface &&
            config[at + 3] == alternateSetting) {
            return true;
        }
    }
    return false;
}

long UsbfsNode::claim(UMockdevIoctlClient* client, unsigned interface) {
    // The existence check comes first, so an unknown interface gives ENOENT even when another
    // program is said to hold the device.
    if (!hasInterface(interface)) {
        return -ENOENT;
    }
    if (heldByAnotherProgram_) {
        return -EBUSY;
    }
    // A program that ended without releasing the interface must not block this claim.
    forgetClosedFiles();
    for (auto& [other, file] : files_) {
        if (file.claimed.count(interface)) {
            // Claiming again what the same file holds succeeds without asking the device;
            // setInterface relies on this.
            return other == client ? 0 : -EBUSY;
        }
    }
    long result = errorOf(device_.claimInterface(static_cast<std::uint8_t>(interface)));
    // Recorded only once the device has agreed, so the set lists what has to be released when the
    // file closes.
    if (result == 0) {
        files_[client].claimed.insert(interface);
    }
    return result;
}

long UsbfsNode::release(UMockdevIoctlClient* client, unsigned interface) {
    OpenFile& file = files_[client];
    // A file can release only what it claimed itself. The claim is struck off before the device is
    // asked, so it is gone even if the device reports an error.
    if (!file.claimed.erase(interface)) {
        return -EINVAL;
    }
    return errorOf(device_.releaseInterface(static_cast<std::uint8_t>(interface)));
}

long UsbfsNode::setInterface(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    UMockdevIoctlData* data = pointee(arg, sizeof(usbdevfs_setinterface));
    if (!data) {
        return -EFAULT;
    }
    // Copied whole, because the data is released on the next line.
    auto request = *reinterpret_cast<usbdevfs_setinterface*>(data->data);
    g_object_unref(data);
    // Like the kernel, an unclaimed interface is claimed on the way.
    long claimed = claim(client, request.interface);
    if (claimed != 0) {
        return claimed;
    }
    // A refused setting does not undo the claim made on the way; the file keeps the interface.
    if (!hasAlternateSetting(request.interface, request.altsetting)) {
        return -EINVAL;
    }
    return errorOf(device_.setAlternateSetting(static_cast<std::uint8_t>(request.interface),
                                               static_cast<std::uint8_t>(request.altsetting)));
}

long UsbfsNode::driverIoctl(UMockdevIoctlData* arg) {
    UMockdevIoctlData* data = pointee(arg, sizeof(usbdevfs_ioctl));
    if (!data) {
        return -EFAULT;
    }
    // The request wraps a second ioctl meant for the interface's driver; only its code matters
    // here.
    int code = reinterpret_cast<usbdevfs_ioctl*>(data->data)->ioctl_code;
    g_object_unref(data);
    if (code == USBDEVFS_DISCONNECT) {
        return -ENODATA;  // no driver to detach
    }
    // Reattaching a driver succeeds with nothing to do, so a client that restores the driver at
    // the end sees no error.
    return code == USBDEVFS_CONNECT ? 0 : -ENOTTY;
}

void UsbfsNode::disconnect() {
    // Waits for a request in progress, so the device is not taken away in the middle of it.
    std::lock_guard guard(lock_);
    // Set before the URBs are ended, so that every later update of the gate finds it open for
    // good.
    gone_ = true;
    for (auto& [client, file] : files_) {
        while (!file.pending.empty()) {
            Urb urb = file.pending.front();
            file.pending.pop_front();
            // The first of these may go straight to a parked reap. The others wait in the queue,
            // where they can still be reaped after the unplug.
            complete(client, urb, -ESHUTDOWN, 0);
        }
        // Still parked means the file had no URB to give it, so the client is woken with ENODEV
        // instead of blocking forever.
        if (file.waitingReap) {
            g_object_unref(file.waitingReap);
            file.waitingReap = nullptr;
            umockdev_ioctl_client_complete(client, -1, ENODEV);
        }
    }
    // Also opened when nothing was pending, so that clients asleep in poll() wake and notice the
    // unplug.
    gate_.setReady(true);
}

void UsbfsNode::updateGate() {
    // A single gate serves all files on the node: one finished URB in any of them keeps it open,
    // and a device that is gone keeps it open always.
    bool anything = gone_;
    for (const auto& [client, file] : files_) {
        anything = anything || !file.completed.empty();
    }
    gate_.setReady(anything);
}

void UsbfsNode::drop(Urb& urb) {
    // Copies of a Urb share the same two references, so just one copy may be dropped. Clearing the
    // pointers makes a second drop of that same copy harmless, and a URB whose buffer was never
    // resolved can be dropped as well.
    if (urb.buffer) {
        g_object_unref(urb.buffer);
        urb.buffer = nullptr;
    }
    if (urb.data) {
        g_object_unref(urb.data);
        urb.data = nullptr;
    }
}

}  // namespace tavik::vdev
