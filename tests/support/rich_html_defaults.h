// The rich-HTML settings file kelmrhtm.cfg as the utility library writes it
// with every option at its default: its thirty rows in their order.
#pragma once

namespace kelm::test {

// Holds the expected settings text as one constant, joined by the compiler from adjacent literals,
// so a missing \r\n at the end of a piece would run two rows together. Every row ends in \r\n, and
// a bare \r\n separates the two bracketed sections. The escaped quotes and the space inside "600 "
// belong to the text, so a byte-for-byte comparison depends on them. sizeof gives one more than
// the text's length because of the closing null.
inline constexpr char kDefaultRichHtmlFile[] =
    "[KVHTMLTemplateEx]\r\n"
    "szMainTop=\r\n"
    "szMainBottom=\r\n"
    "szTOCH1Start=\r\nszTOCH2Start=\r\nszTOCH3Start=\r\nszTOCH4Start=\r\nszTOCH5Start=\r\nszTOCH6Start=\r\n"
    "szTOC_H1=\r\nszTOC_H2=\r\nszTOC_H3=\r\nszTOC_H4=\r\nszTOC_H5=\r\nszTOC_H6=\r\n"
    "szTOCH1End=\r\nszTOCH2End=\r\nszTOCH3End=\r\nszTOCH4End=\r\nszTOCH5End=\r\nszTOCH6End=\r\n"
    "szFirstH1Start=\r\nszMiddleH1Start=\r\nszLastH1Start=\r\n"
    "szFirstH1End=\r\nszMiddleH1End=\r\nszLastH1End=\r\n"
    "szH2HTML=\r\nszH3HTML=\r\nszH4HTML=\r\nszH5HTML=\r\nszH6HTML=\r\n"
    "szUserSummary=<META NAME=\"$NAME\" CONTENT=\"$CONTENT\">\r\n"
    "\r\n"
    "[KVHTMLOptionsEx]\r\n"
    "OutputCharSet=KVCS_UNKNOWN\r\n"
    "OutputRasterGraphicType=KVGFX_JPEG\r\n"
    "OutputVectorGraphicType=KVGFX_JPEG\r\n"
    "cxVectorToRasterXRes=\"600 \"\r\n"
    "cxVectorToRasterYRes=\"600 \"\r\n"
    "bSupportColumnHeadings=FALSE\r\n"
    "bSupportRowHeadings=FALSE\r\n"
    "bRemoveEmptyColumns=FALSE\r\n"
    "bEnableEmptyRows=TRUE\r\n"
    "nRowsBeforeSplit=0\r\n"
    "bSupportCellSpan=FALSE\r\n"
    "bSupportRowSpan=FALSE\r\n"
    "bSupportColumnWidth=FALSE\r\n"
    "bGenerateURLs=TRUE\r\n"
    "bSupportFontFace=TRUE\r\n"
    "bSupportRFC1942_cols=TRUE\r\n"
    "bNbspEmptyCells=TRUE\r\n"
    "bTabsToTables=FALSE\r\n"
    "bUseDocumentColors=TRUE\r\n"
    "bUseDocumentFontInfo=TRUE\r\n"
    "SATableBorder=SA_BaseOnDocument\r\n";

}  // namespace kelm::test
