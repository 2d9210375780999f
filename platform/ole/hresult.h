// OLE result codes (HRESULT): the values the OLE calls of Windows answer,
// for the compound-file storage and the drag and drop built in their shape.
#pragma once

#include <cstdint>

namespace kelm::plat {

using HRESULT = int32_t;

constexpr HRESULT kS_OK = 0;
constexpr HRESULT kS_FALSE = 1;

constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kE_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);

constexpr HRESULT kDV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT kOLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
constexpr HRESULT kDRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT kDRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT kDRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

constexpr HRESULT kSTG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT kSTG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT kSTG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
constexpr HRESULT kSTG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT kSTG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT kSTG_E_SHAREVIOLATION = static_cast<HRESULT>(0x80030020u);
// What StgOpenStorage answers for a file that is not a compound file.
constexpr HRESULT kSTG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
constexpr HRESULT kSTG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
constexpr HRESULT kSTG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT kSTG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
constexpr HRESULT kSTG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);
constexpr HRESULT kSTG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FFu);
constexpr HRESULT kSTG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);

}  // namespace kelm::plat
