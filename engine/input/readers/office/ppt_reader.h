// PowerPoint presentations (format 47): the "Text_Content" stream and the
// PowerPoint 4 stream "PP40" (or a PowerPoint 4 file) are read as they
// stand; a PowerPoint 97 "PowerPoint Document" stream is collected into the
// memory image at open.
#pragma once

namespace kelm {

// Readers of the byte source. Text_Content: SecondaryPosition is the
// "one line end seen" flag. PP40: SecondaryPosition is the length of the open
// text run and ExtraPosition the bytes of it read.
void Ppt_Text_Content_Next_Char();
void Ppt_Next_Char();

// Collects the text records of "PowerPoint Document" into the memory image;
// always succeeds (an empty image when there is no text).
bool Ppt_Collect_Text();

// The open step of format 47: binds the reader of the stream the dispatcher
// opened (or of a PowerPoint 4 file) and converts PowerPoint 97 streams.
bool Ppt_Open_Step();

}  // namespace kelm
