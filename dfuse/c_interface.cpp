// The C interface of dfuse.h: every call is the default session's.
#include "dfuse/dfuse.h"
#include "dfuse/session.h"

using dfuse::defaultSession;

extern "C" {

// Gives C callers the library through one shared session: arguments go through as they came, and
// the session's code comes back unchanged. A mapping, file, image or operation obtained from one
// call is handed back to that same session by the next, so work started here can be continued or
// ended here.
DfuCode STDFUPRT_CreateMappingFromDevice(const char* devicePath, MappingElement** mapping,
                                         uint32_t* elementCount) {
    return defaultSession().createMappingFromDevice(devicePath, mapping, elementCount);
}

DfuCode STDFUPRT_DestroyMapping(MappingElement** mapping) {
    return defaultSession().destroyMapping(mapping);
}

DfuCode STDFUPRT_LaunchOperation(const OperationContext* context, DfuOperationId* operationId) {
    // The C signature has no mode, so an operation launched here is Plain; a Smart one has to be
    // launched on a Session directly.
    return defaultSession().launchOperation(context, dfuse::UpdateMode::Plain, operationId);
}

DfuCode STDFUPRT_GetOperationStatus(DfuOperationId operationId, OperationContext* context) {
    // Unlike at launch, the context is not const, here and in the stop call, so the session can
    // write the operation's record into it.
    return defaultSession().getOperationStatus(operationId, context);
}

DfuCode STDFUPRT_StopOperation(DfuOperationId operationId, OperationContext* context) {
    return defaultSession().stopOperation(operationId, context);
}

DfuCode STDFUFILES_OpenExistingDFUFile(const char* path, DfuFileHandle* file, uint16_t* vendorId,
                                       uint16_t* productId, uint16_t* bcdDevice,
                                       uint8_t* imageCount) {
    return defaultSession().openExistingDfuFile(path, file, vendorId, productId, bcdDevice,
                                                imageCount);
}

DfuCode STDFUFILES_ReadImageFromDFUFile(DfuFileHandle file, uint32_t index, DfuImageHandle* image) {
    return defaultSession().readImageFromDfuFile(file, index, image);
}

DfuCode STDFUFILES_GetImageAlternate(DfuImageHandle image, uint8_t* alternate) {
    return defaultSession().getImageAlternate(image, alternate);
}

DfuCode STDFUFILES_DuplicateImage(DfuImageHandle image, DfuImageHandle* copy) {
    return defaultSession().duplicateImage(image, copy);
}

DfuCode STDFUFILES_FilterImageForOperation(DfuImageHandle image, const MappingElement* element,
                                           uint32_t operation, uint32_t filterOption) {
    return defaultSession().filterImageForOperation(image, element, operation, filterOption);
}

DfuCode STDFUFILES_DestroyImage(DfuImageHandle* image) {
    return defaultSession().destroyImage(image);
}

DfuCode STDFUFILES_CloseDFUFile(DfuFileHandle file) {
    // Takes the handle by value, unlike STDFUFILES_DestroyImage, so the caller's variable still
    // holds the old handle afterwards and must not be used again.
    return defaultSession().closeDfuFile(file);
}

}  // extern "C"
