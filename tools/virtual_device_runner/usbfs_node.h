// Serves the usbfs ioctls of one plugged-in device node, as the kernel's
// usbfs does for a real device: control URBs are submitted, reaped and
// discarded; interfaces are claimed per open file; SETINTERFACE and friends
// reach the device. Every open file of the node has its own reap queue.
//
// umockdev serves the ioctls of every node of the testbed from one worker
// thread, and working through a request takes round trips to the client for
// its data. So the worker hands each request to the node's own thread, where
// it is worked through and completed, and devices answer side by side; only a
// reap that finds nothing is answered on the worker itself. The port's lock
// serialises all that with plugging and unplugging on the main thread.
#pragma once

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "dfuse/usb_transport.h"
#include "tools/virtual_device_runner/device_descriptors.h"
#include "tools/virtual_device_runner/node_thread.h"
#include "tools/virtual_device_runner/poll_gate.h"

namespace tavik::vdev {

class UsbfsNode {
public:
    // Called after each control transfer, on the node's thread, with the lock held.
    using RequestHook = std::function<void()>;

    // With heldByAnotherProgram, every claim of an interface fails with
    // EBUSY, as when a program outside the testbed holds it.
    UsbfsNode(std::recursive_mutex& lock, dfuse::UsbDevice& device,
              const DeviceDescriptors& descriptors, const std::string& fifoPath,
              RequestHook onRequest, bool heldByAnotherProgram);
    ~UsbfsNode();
    UsbfsNode(const UsbfsNode&) = delete;
    UsbfsNode& operator=(const UsbfsNode&) = delete;

    UMockdevIoctlBase* handler() const { return handler_; }

    // The device left the bus: pending requests end, open files see ENODEV.
    void disconnect();

private:
    struct Urb {
        UMockdevIoctlData* data = nullptr;  // the client's struct usbdevfs_urb, holding its buffer
        UMockdevIoctlData* buffer = nullptr;
    };
    struct OpenFile {
        std::deque<Urb> completed;
        std::deque<Urb> pending;  // submitted, not answered by the device
        std::set<unsigned> claimed;
        // A blocking REAPURB parked until something completes: its argument, referenced.
        UMockdevIoctlData* waitingReap = nullptr;
    };

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    // Answers on the worker a request that needs nothing from the client: a
    // reap that finds nothing, which every client makes after each reap.
    bool answeredAtOnce(UMockdevIoctlClient* client);

    void handle(UMockdevIoctlClient* client);
    void forgetClosedFiles();
    void forget(OpenFile& file);
    // Each returns the ioctl's result; a negative value is -errno.
    long submitUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    long reapUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool wait);
    long discardUrb(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    long claim(UMockdevIoctlClient* client, unsigned interface);
    long release(UMockdevIoctlClient* client, unsigned interface);
    long setInterface(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    long driverIoctl(UMockdevIoctlData* arg);
    bool hasInterface(unsigned interface) const;
    bool hasAlternateSetting(unsigned interface, unsigned alternateSetting) const;

    void complete(UMockdevIoctlClient* client, Urb urb, int status, int actualLength);
    void handBack(UMockdevIoctlClient* client, UMockdevIoctlData* arg, Urb urb);
    void updateGate();
    static void drop(Urb& urb);

    std::recursive_mutex& lock_;
    dfuse::UsbDevice& device_;
    DeviceDescriptors descriptors_;
    PollGate gate_;
    RequestHook onRequest_;
    UMockdevIoctlBase* handler_ = nullptr;
    std::map<UMockdevIoctlClient*, OpenFile> files_;  // each client referenced while held
    const bool heldByAnotherProgram_;
    bool gone_ = false;
    std::unique_ptr<NodeThread> thread_;  // ended first, so that no request outlives the node
};

}  // namespace tavik::vdev
