/*
 * The public interface of our DfuSe library: DfuSe files and images
 * (STDFUFILES_...) and DFU operations on a device (STDFUPRT_...).
 *
 * Every call returns a 32-bit code; DfuSuccess is success and any other value
 * is a failure. The calls work on the library's default session (see
 * session.h, which offers the same calls on a session of one's own). Handles
 * are 32-bit numbers into the session's tables, with 0 meaning none, so that
 * records holding them keep their byte layout on 64-bit machines. The operation record is laid out byte for byte as the
 * update program and the library exchange it: little-endian fields, GUIDs in
 * the Windows layout.
 */
#ifndef DFUSE_DFUSE_H
#define DFUSE_DFUSE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t DfuCode;
typedef uint32_t DfuFileHandle;
typedef uint32_t DfuImageHandle;
typedef uint32_t DfuOperationId;

#define DfuSuccess ((DfuCode)0x12340000u)

#define OperationErase ((uint32_t)3)
#define OperationUpgrade ((uint32_t)4)

/* A GUID as Windows stores it: Data1..Data3 little-endian, Data4 as bytes. */
typedef struct DfuGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} DfuGuid;

#define DFU_DEVICE_PATH_SIZE 260

/* The record an operation is launched with and reported through. */
typedef struct OperationContext {
    DfuGuid interfaceGuid;                   /* 0: the DFU device interface class */
    DfuGuid secondGuid;                      /* 16 */
    uint32_t operation;                      /* 32: OperationErase or OperationUpgrade */
    uint32_t filterOption;                   /* 36: always 0 */
    DfuImageHandle image;                    /* 40: the image the operation works on */
    char devicePath[DFU_DEVICE_PATH_SIZE];   /* 44: NUL-terminated */
    uint8_t reserved1[4];                    /* 304 */
    uint8_t percent;                         /* 308: 100 = done */
    uint8_t reserved2[39];                   /* 309 */
} OperationContext;

/* {3FE809AB-FB91-4CB5-A643-69670D52366E} and {CB979912-5029-420A-AEB1-34FC0A7D5726} */
#define DFU_INTERFACE_GUID_INIT \
    {0x3FE809ABu, 0xFB91u, 0x4CB5u, {0xA6, 0x43, 0x69, 0x67, 0x0D, 0x52, 0x36, 0x6E}}
#define DFU_SECOND_GUID_INIT \
    {0xCB979912u, 0x5029u, 0x420Au, {0xAE, 0xB1, 0x34, 0xFC, 0x0A, 0x7D, 0x57, 0x26}}

#define DFU_MAPPING_ELEMENT_SIZE 269

/* One memory of the device (one alternate setting); its inside is the
 * library's. Element n of a mapping describes alternate setting n. */
typedef struct MappingElement {
    uint8_t opaque[DFU_MAPPING_ELEMENT_SIZE];
} MappingElement;

/* Device mapping and operations. */
DfuCode STDFUPRT_CreateMappingFromDevice(const char* devicePath, MappingElement** mapping,
                                         uint32_t* elementCount);
DfuCode STDFUPRT_DestroyMapping(MappingElement** mapping);
DfuCode STDFUPRT_LaunchOperation(const OperationContext* context, DfuOperationId* operationId);
DfuCode STDFUPRT_GetOperationStatus(DfuOperationId operationId, OperationContext* context);
DfuCode STDFUPRT_StopOperation(DfuOperationId operationId, OperationContext* context);

/* DfuSe files and images. vendorId, productId and bcdDevice may be null. */
DfuCode STDFUFILES_OpenExistingDFUFile(const char* path, DfuFileHandle* file, uint16_t* vendorId,
                                       uint16_t* productId, uint16_t* bcdDevice,
                                       uint8_t* imageCount);
DfuCode STDFUFILES_ReadImageFromDFUFile(DfuFileHandle file, uint32_t index, DfuImageHandle* image);
DfuCode STDFUFILES_GetImageAlternate(DfuImageHandle image, uint8_t* alternate);
DfuCode STDFUFILES_DuplicateImage(DfuImageHandle image, DfuImageHandle* copy);
DfuCode STDFUFILES_FilterImageForOperation(DfuImageHandle image, const MappingElement* element,
                                           uint32_t operation, uint32_t filterOption);
DfuCode STDFUFILES_DestroyImage(DfuImageHandle* image);
DfuCode STDFUFILES_CloseDFUFile(DfuFileHandle file);

#ifdef __cplusplus
}

static_assert(sizeof(DfuGuid) == 16);
static_assert(offsetof(OperationContext, interfaceGuid) == 0);
static_assert(offsetof(OperationContext, secondGuid) == 16);
static_assert(offsetof(OperationContext, operation) == 32);
static_assert(offsetof(OperationContext, filterOption) == 36);
static_assert(offsetof(OperationContext, image) == 40);
static_assert(offsetof(OperationContext, devicePath) == 44);
static_assert(offsetof(OperationContext, percent) == 308);
static_assert(sizeof(OperationContext) == 348);
static_assert(sizeof(MappingElement) == 269);
static_assert(alignof(MappingElement) == 1);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The operation record is exchanged in little-endian order"
#endif
#endif

#endif
