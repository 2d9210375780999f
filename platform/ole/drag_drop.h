// Drag and drop between programs in the shape of the OLE interfaces: data
// objects, drop sources and format enumerators as reference-counted objects,
// moveable memory blocks handed between them, and the drag itself.
//
// Linux has no system drag loop an engine could run by itself: the drag is
// run by the host's toolkit (the search program drags through Qt). A host
// that offers drags installs a runner; DoDragDrop hands the objects to it and
// returns when the user drops or cancels. Without a runner there is no drag
// and DoDragDrop answers E_UNEXPECTED at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ole/hresult.h"

namespace kelm::plat {

constexpr uint16_t kCF_HDROP = 15;
constexpr uint32_t kDVASPECT_CONTENT = 1;
constexpr uint32_t kTYMED_HGLOBAL = 1;
constexpr uint32_t kDATADIR_GET = 1;
constexpr uint32_t kDATADIR_SET = 2;
constexpr uint32_t kMK_LBUTTON = 0x0001;
constexpr uint32_t kDROPEFFECT_NONE = 0;
constexpr uint32_t kDROPEFFECT_COPY = 1;

// A moveable memory block (GlobalAlloc with GMEM_MOVEABLE | GMEM_ZEROINIT):
// whoever holds the handle last frees it.
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
HGLOBAL GlobalAlloc(size_t size);  // zero-filled; nullptr when out of memory
size_t GlobalSize(HGLOBAL block);
uint8_t* GlobalLock(HGLOBAL block);
void GlobalUnlock(HGLOBAL block);
void GlobalFree(HGLOBAL block);

struct FormatEtc {
  uint16_t format = 0;
  void* target_device = nullptr;
  uint32_t aspect = 0;
  int32_t index = 0;
  uint32_t tymed = 0;
};

struct StgMedium {
  uint32_t tymed = 0;
  HGLOBAL hglobal = nullptr;
  void* release_object = nullptr;  // nil: the receiver frees the block
};

enum class InterfaceId { kUnknown, kDataObject, kDropSource, kEnumFormatEtc };

class Unknown {
 public:
  virtual HRESULT QueryInterface(InterfaceId id, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~Unknown() = default;
};

class EnumFormatEtc : public Unknown {
 public:
  virtual HRESULT Next(uint32_t count, FormatEtc* out, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(EnumFormatEtc** out) = 0;
};

class DataObject : public Unknown {
 public:
  virtual HRESULT GetData(const FormatEtc& format, StgMedium* medium) = 0;
  virtual HRESULT GetDataHere(const FormatEtc& format, StgMedium* medium) = 0;
  virtual HRESULT QueryGetData(const FormatEtc& format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(const FormatEtc& in, FormatEtc* out) = 0;
  virtual HRESULT SetData(const FormatEtc& format, StgMedium* medium, bool release) = 0;
  virtual HRESULT EnumFormats(uint32_t direction, EnumFormatEtc** out) = 0;
  virtual HRESULT DAdvise() = 0;
  virtual HRESULT DUnadvise() = 0;
  virtual HRESULT EnumDAdvise() = 0;
};

class DropSource : public Unknown {
 public:
  virtual HRESULT QueryContinueDrag(bool escape_pressed, uint32_t key_state) = 0;
  virtual HRESULT GiveFeedback(uint32_t effect) = 0;
};

// OLE for the calling thread: the first OleInitialize of a thread answers
// S_OK, nested ones S_FALSE; each is balanced by one OleUninitialize.
HRESULT OleInitialize();
void OleUninitialize();

// The host's drag: runs until the user drops or cancels (asking the source
// through QueryContinueDrag) and sets *effect. Installed once by the host.
using DragRunner = HRESULT (*)(DataObject* data, DropSource* source, uint32_t allowed_effects,
                               uint32_t* effect);
DragRunner SetDragRunner(DragRunner runner);  // returns the one before
HRESULT DoDragDrop(DataObject* data, DropSource* source, uint32_t allowed_effects, uint32_t* effect);

}  // namespace kelm::plat
