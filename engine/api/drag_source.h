// The drag source: a found document dragged out of the host's window as one
// file in the file-list format (CF_HDROP) with the copy effect.
//
// File list block (DROPFILES and the names), little-endian:
//    0 uint32  offset of the name list: 20
//    4 int32   drop point x: 0
//    8 int32   drop point y: 0
//   12 uint32  not-client-area flag: 0
//   16 uint32  wide-character flag: 0 (the names are ANSI)
//   20         the file name, a NUL, and a second NUL ending the list
// The block is zero-filled moveable memory of at least 256 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/strings/short_string.h"
#include "platform/ole/drag_drop.h"

namespace kelm {

constexpr uint32_t kFileListNames = 20;
constexpr size_t kFileListMinSize = 256;

// The bytes the file list of one name needs.
size_t Drag_File_List_Size(std::string_view name);
// Writes the file list of one name into a block of `size` bytes; false when
// it does not fit.
bool Drag_Write_File_List(std::string_view name, uint8_t* block, size_t size);

// The format entry of the drag: CF_HDROP, no target device, content, every
// index, global memory.
plat::FormatEtc Drag_Format_Entry();

// The objects of one drag; each starts with one reference and frees itself
// when its count falls to zero.
class TKELMEnumFormatEtc final : public plat::EnumFormatEtc {
 public:
  static constexpr uint32_t kEntries = 2;
  TKELMEnumFormatEtc();
  plat::HRESULT QueryInterface(plat::InterfaceId id, void** out) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;
  plat::HRESULT Next(uint32_t count, plat::FormatEtc* out, uint32_t* fetched) override;
  plat::HRESULT Skip(uint32_t count) override;
  plat::HRESULT Reset() override;
  plat::HRESULT Clone(plat::EnumFormatEtc** out) override;

 private:
  uint32_t refs_ = 1;
  uint32_t position_ = 0;
  plat::FormatEtc entries_[kEntries];
};

class TKELMDataObject final : public plat::DataObject {
 public:
  // Takes a reference of the enumerator (handed out by EnumFormats).
  TKELMDataObject(std::string_view file_name, TKELMEnumFormatEtc* formats);
  plat::HRESULT QueryInterface(plat::InterfaceId id, void** out) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;
  plat::HRESULT GetData(const plat::FormatEtc& format, plat::StgMedium* medium) override;
  plat::HRESULT GetDataHere(const plat::FormatEtc& format, plat::StgMedium* medium) override;
  plat::HRESULT QueryGetData(const plat::FormatEtc& format) override;
  plat::HRESULT GetCanonicalFormatEtc(const plat::FormatEtc&, plat::FormatEtc*) override { return plat::kE_NOTIMPL; }
  plat::HRESULT SetData(const plat::FormatEtc&, plat::StgMedium*, bool) override { return plat::kE_NOTIMPL; }
  plat::HRESULT EnumFormats(uint32_t direction, plat::EnumFormatEtc** out) override;
  plat::HRESULT DAdvise() override { return plat::kOLE_E_ADVISENOTSUPPORTED; }
  plat::HRESULT DUnadvise() override { return plat::kOLE_E_ADVISENOTSUPPORTED; }
  plat::HRESULT EnumDAdvise() override { return plat::kOLE_E_ADVISENOTSUPPORTED; }

 private:
  ~TKELMDataObject() override;
  uint32_t refs_ = 1;
  ShortString file_name_;
  TKELMEnumFormatEtc* formats_;
};

class TKELMDropSource final : public plat::DropSource {
 public:
  plat::HRESULT QueryInterface(plat::InterfaceId id, void** out) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;
  plat::HRESULT QueryContinueDrag(bool escape_pressed, uint32_t key_state) override;
  plat::HRESULT GiveFeedback(uint32_t) override { return plat::kDRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  uint32_t refs_ = 1;
};

// BeginDragDrop's work: one drag of the file (at most 255 characters),
// returning when the user drops or cancels. The drag's answer (E_UNEXPECTED
// when the host runs no drags).
plat::HRESULT Drag_Begin(std::string_view file_name);

}  // namespace kelm
