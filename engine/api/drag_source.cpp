/*
 * Runs an OLE drag that offers one file name to a drop target. Drag_Begin creates a format
 * enumerator, a drop source and a data object, passes the last two to DoDragDrop and then gives up
 * its own references. While the drag runs, the drop source decides from the mouse button and
 * Escape whether to go on, and the data object answers requests for CF_HDROP in global memory by
 * writing a file list block. The objects delete themselves when their count reaches zero, so they
 * must be created with new. The data object keeps its own reference to the enumerator and hands
 * that same object out through EnumFormats.
 */
#include "engine/api/drag_source.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace kelm {

namespace {

// The medium test of GetData and GetDataHere.
bool Wants_Global_Memory(const plat::FormatEtc& f) { return (f.tymed & plat::kTYMED_HGLOBAL) != 0; }

}  // namespace

size_t Drag_File_List_Size(std::string_view name) {
  // The 2 stands for the NUL after the name and the one ending the list. An 18-character name
  // needs 20 + 18 + 2 = 40 and gets the minimum of 256; one of 255 characters gets 277.
  return std::max<size_t>(kFileListMinSize, kFileListNames + name.size() + 2);
}

bool Drag_Write_File_List(std::string_view name, uint8_t* block, size_t size) {
  // Compares with the exact need and not with the 256-byte minimum, so a smaller block supplied by
  // a receiver can still be filled. A null block counts as not fitting.
  if (!block || size < kFileListNames + name.size() + 2) return false;
  // Must come before the two writes below, which it would wipe out. It also leaves the other
  // header fields at zero.
  std::memset(block, 0, size);
  StoreLe32(block, kFileListNames);
  std::memcpy(block + kFileListNames, name.data(), name.size());
  return true;  // the NUL after the name and the one ending the list are the zero fill
}

plat::FormatEtc Drag_Format_Entry() {
  plat::FormatEtc f;
  f.format = plat::kCF_HDROP;
  f.target_device = nullptr;
  f.aspect = plat::kDVASPECT_CONTENT;
  f.index = -1;
  f.tymed = plat::kTYMED_HGLOBAL;
  return f;
}

// ---- TKELMEnumFormatEtc ----

TKELMEnumFormatEtc::TKELMEnumFormatEtc() {
  // The entries are equal, so a caller walking the enumerator meets the same format twice.
  for (plat::FormatEtc& e : entries_) e = Drag_Format_Entry();
}

plat::HRESULT TKELMEnumFormatEtc::QueryInterface(plat::InterfaceId id, void** out) {
  if (!out) return plat::kE_INVALIDARG;
  *out = nullptr;
  // The out pointer is already null here, so a refused interface leaves nothing to call through.
  if (id != plat::InterfaceId::kUnknown && id != plat::InterfaceId::kEnumFormatEtc) return plat::kE_NOINTERFACE;
  // The pointer handed out carries a reference of its own, which the caller must release.
  AddRef();
  *out = static_cast<plat::EnumFormatEtc*>(this);
  return plat::kS_OK;
}

uint32_t TKELMEnumFormatEtc::Release() {
  // Copied to a local because the member is gone once the object has deleted itself.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

plat::HRESULT TKELMEnumFormatEtc::Next(uint32_t count, plat::FormatEtc* out, uint32_t* fetched) {
  uint32_t copied = 0;
  while (out && copied < count && position_ < kEntries) out[copied++] = entries_[position_++];
  if (fetched) *fetched = copied;
  // S_FALSE means fewer than asked: a request for 3 from the start copies 2. A null out copies
  // nothing.
  return copied == count ? plat::kS_OK : plat::kS_FALSE;
}

// Moves one entry on whatever the count asks, and not past the last entry.
plat::HRESULT TKELMEnumFormatEtc::Skip(uint32_t) {
  // From position 0 the test is 1 >= 2, so it moves to 1; from 1 it is 2 >= 2, so it stays and
  // returns S_FALSE.
  if (position_ + 1 >= kEntries) return plat::kS_FALSE;
  ++position_;
  return plat::kS_OK;
}

plat::HRESULT TKELMEnumFormatEtc::Reset() {
  position_ = 0;
  return plat::kS_OK;
}

plat::HRESULT TKELMEnumFormatEtc::Clone(plat::EnumFormatEtc** out) {
  if (!out) return plat::kE_INVALIDARG;
  // The nothrow form turns a lack of memory into an HRESULT instead of an exception crossing the
  // interface.
  auto* copy = new (std::nothrow) TKELMEnumFormatEtc;
  if (!copy) return plat::kE_OUTOFMEMORY;
  // The copy goes on from the same entry, then walks by itself. Its starting reference passes to
  // the caller.
  copy->position_ = position_;
  *out = copy;
  return plat::kS_OK;
}

// ---- TKELMDataObject ----

TKELMDataObject::TKELMDataObject(std::string_view file_name, TKELMEnumFormatEtc* formats)
    : file_name_(file_name), formats_(formats) {
  // The creator may release its own reference after this. A null enumerator is allowed;
  // EnumFormats then refuses the get direction.
  if (formats_) formats_->AddRef();
}

TKELMDataObject::~TKELMDataObject() {
  if (formats_) formats_->Release();
}

plat::HRESULT TKELMDataObject::QueryInterface(plat::InterfaceId id, void** out) {
  if (!out) return plat::kE_INVALIDARG;
  *out = nullptr;
  if (id != plat::InterfaceId::kUnknown && id != plat::InterfaceId::kDataObject) return plat::kE_NOINTERFACE;
  AddRef();
  *out = static_cast<plat::DataObject*>(this);
  return plat::kS_OK;
}

uint32_t TKELMDataObject::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Each request gets a block of its own, which the receiver owns and frees.
plat::HRESULT TKELMDataObject::GetData(const plat::FormatEtc& format, plat::StgMedium* medium) {
  if (!medium) return plat::kE_INVALIDARG;
  *medium = plat::StgMedium{};
  // The medium was cleared first, so a refused request leaves no stale block handle in it.
  if (!Wants_Global_Memory(format) || format.format != plat::kCF_HDROP) return plat::kDV_E_FORMATETC;
  const size_t size = Drag_File_List_Size(file_name_.view());
  plat::HGLOBAL block = plat::GlobalAlloc(size);
  if (!block) return plat::kE_OUTOFMEMORY;
  Drag_Write_File_List(file_name_.view(), plat::GlobalLock(block), size);
  plat::GlobalUnlock(block);
  medium->tymed = plat::kTYMED_HGLOBAL;
  medium->hglobal = block;
  // In OLE a null here tells the receiver to free the block itself.
  medium->release_object = nullptr;
  return plat::kS_OK;
}

plat::HRESULT TKELMDataObject::GetDataHere(const plat::FormatEtc& format, plat::StgMedium* medium) {
  if (!medium) return plat::kE_INVALIDARG;
  if (!Wants_Global_Memory(format) || format.format != plat::kCF_HDROP) return plat::kDV_E_FORMATETC;
  // The block belongs to the caller, so its real size sets the limit and it is never replaced or
  // freed here.
  const size_t size = plat::GlobalSize(medium->hglobal);
  uint8_t* p = plat::GlobalLock(medium->hglobal);
  const bool fits = Drag_Write_File_List(file_name_.view(), p, size);
  plat::GlobalUnlock(medium->hglobal);
  return fits ? plat::kS_OK : plat::kSTG_E_MEDIUMFULL;
}

plat::HRESULT TKELMDataObject::QueryGetData(const plat::FormatEtc& format) {
  return format.format == plat::kCF_HDROP ? plat::kS_OK : plat::kE_UNEXPECTED;
}

plat::HRESULT TKELMDataObject::EnumFormats(uint32_t direction, plat::EnumFormatEtc** out) {
  if (!out) return plat::kE_INVALIDARG;
  *out = nullptr;
  if (direction == plat::kDATADIR_SET) return plat::kE_NOTIMPL;
  if (direction != plat::kDATADIR_GET || !formats_) return plat::kE_INVALIDARG;
  // This reference is the caller's; the data object keeps its own.
  formats_->AddRef();
  *out = formats_;
  return plat::kS_OK;
}

// ---- TKELMDropSource ----

plat::HRESULT TKELMDropSource::QueryInterface(plat::InterfaceId id, void** out) {
  if (!out) return plat::kE_INVALIDARG;
  *out = nullptr;
  if (id != plat::InterfaceId::kUnknown && id != plat::InterfaceId::kDropSource) return plat::kE_NOINTERFACE;
  AddRef();
  *out = static_cast<plat::DropSource*>(this);
  return plat::kS_OK;
}

uint32_t TKELMDropSource::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

plat::HRESULT TKELMDropSource::QueryContinueDrag(bool escape_pressed, uint32_t key_state) {
  // The button is tested before Escape, so letting go drops the file even if Escape is reported in
  // the same call.
  if ((key_state & plat::kMK_LBUTTON) == 0) return plat::kDRAGDROP_S_DROP;
  if (escape_pressed) return plat::kDRAGDROP_S_CANCEL;
  return plat::kS_OK;
}

// ---- The drag ----

plat::HRESULT Drag_Begin(std::string_view file_name) {
  // S_FALSE (already initialised) is balanced too, or the thread's count
  // would never fall back.
  const plat::HRESULT ole = plat::OleInitialize();
  const bool initialised = ole == plat::kS_OK || ole == plat::kS_FALSE;
  auto* formats = new TKELMEnumFormatEtc;
  auto* source = new TKELMDropSource;
  formats->Reset();
  // Cut to the 255 characters a ShortString can hold.
  auto* data = new TKELMDataObject(file_name.substr(0, ShortString::kMax), formats);
  uint32_t effect = plat::kDROPEFFECT_NONE;
  const plat::HRESULT r = plat::DoDragDrop(data, source, plat::kDROPEFFECT_COPY, &effect);
  // A target may still hold the data object, so these calls give up references and do not force
  // deletion. They come before OLE is shut down for this drag.
  data->Release();
  source->Release();
  formats->Release();
  if (initialised) plat::OleUninitialize();
  return r;
}

}  // namespace kelm
