// A parsed MIME message as the engine and the mail store read it: its address
// lists, subject, newsgroups, date, plain-text and HTML bodies and its
// attachment parts, all text already decoded (RFC 2047 words,
// quoted-printable, base64) and converted by the caller's charset converter
// (into the engine's code page). Parsing is GMime's; the walk over the parts,
// the choice of the bodies and every limit are ours. No state: each library
// passes its own converter. A parsed message keeps its bytes and, for each
// attachment, where its content lies in them, not the parser's tree: it is
// small beside the message, and once parsed it may be read from any number
// of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelm {

// Converts text of a named charset; false (out untouched) when the charset is
// unknown.
using MailCharsetConvert = bool (*)(std::string_view charset, std::string_view in, std::string* out);

struct MailAddress {
  std::string name;     // display name; empty for a bare address
  std::string address;  // the address within the angle brackets
};

struct MailAttachment {
  std::string name;  // the part's file name (as sent: never used as a path)
  bool is_text = false;   // a text/* part
  bool is_plain = false;  // a text/plain part
};

class MailMessage {
 public:
  // Parses a whole message; null when the bytes are not a message at all.
  // Nothing in the bytes can make the parse fail midway: a truncated part or
  // a boundary that never closes ends at the end of the bytes.
  // `max_parts`: the bound on parts (kMaxParts; tests pass less);
  // `chunk_parts`: the parts of the top multipart parsed at a time.
  static std::unique_ptr<MailMessage> Parse(std::string_view bytes, MailCharsetConvert convert,
                                            size_t max_parts = kMaxParts, size_t chunk_parts = kChunkParts);
  ~MailMessage();
  MailMessage(const MailMessage&) = delete;
  MailMessage& operator=(const MailMessage&) = delete;

  const std::vector<MailAddress>& from() const { return from_; }
  const std::vector<MailAddress>& to() const { return to_; }
  const std::vector<MailAddress>& cc() const { return cc_; }
  const std::vector<MailAddress>& bcc() const { return bcc_; }
  const std::string& subject() const { return subject_; }
  const std::string& newsgroups() const { return newsgroups_; }
  std::time_t date() const { return date_; }  // 0 when the message has none
  // The plain-text body (the inline text/plain parts, in order) as lines.
  const std::vector<std::string>& plain_lines() const { return plain_lines_; }
  // The HTML body (the first inline text/html part).
  const std::string& html() const { return html_; }
  const std::vector<MailAttachment>& attachments() const { return attachments_; }

  // Attachment n's content decoded by its transfer encoding (its raw body
  // when the encoding is one GMime cannot decode); false for no such part.
  bool Attachment_Data(size_t n, std::string* out) const;
  // The text of a text/* attachment in the engine's code page.
  bool Attachment_Text(size_t n, std::string* out) const;

  // Parts past this many are not parsed at all (a message of 100,000
  // attachments is read whole; the parser's tree costs some 3 KB a part while
  // it is built, so ten million tiny parts must stop somewhere);
  // parts_left_out() counts the parts after the bound. A message that nests
  // deeper than kMaxDepth keeps its outer parts; nesting_cut() says it did.
  static constexpr size_t kMaxParts = 120000;
  static constexpr int kMaxDepth = 64;
  static constexpr size_t kChunkParts = 2000;
  size_t parts_left_out() const { return parts_left_out_; }
  // The message's header is read in bounded memory: a field (its line with
  // its folds) is cut at kMaxFieldBytes, and fields past kMaxHeaderBytes of
  // header are passed over; header_cut() says that happened.
  static constexpr size_t kMaxFieldBytes = 64 * 1024;
  static constexpr size_t kMaxHeaderBytes = 1024 * 1024;
  bool header_cut() const { return header_cut_; }
  bool nesting_cut() const { return nesting_cut_; }

 private:
  MailMessage() = default;
  void Walk(void* root, size_t max_parts);
  // body: the part is the message's own body, not one of its parts.
  void Take_Leaf(void* part, bool in_alternative, bool body);
  // A multipart whose delimiter lines do not match its boundary: its body as text.
  void Take_Unsplit_Body(void* multipart);

  // Where an attachment's content is: a range of bytes_ in its transfer
  // encoding, or (an attached message) its bytes held whole.
  struct PartSource {
    size_t begin = 0, end = 0;
    int encoding = 0;  // GMimeContentEncoding
    bool ranged = false;
    std::string held;
    std::string charset;
  };
  std::string Source_Bytes(const PartSource& s) const;

  MailCharsetConvert convert_ = nullptr;
  void* bytes_ = nullptr;  // GByteArray*, owned: the message's bytes
  // While parsing: the bytes the parser reads (GByteArray*), and where they
  // lie in bytes_ (a run of parts has a head of its own in front).
  void* parse_array_ = nullptr;
  std::ptrdiff_t parse_shift_ = 0;
  std::vector<PartSource> sources_;  // one an attachment
  size_t parts_left_out_ = 0;
  std::vector<MailAddress> from_, to_, cc_, bcc_;
  std::string subject_, newsgroups_, html_;
  std::time_t date_ = 0;
  std::vector<std::string> plain_lines_;
  std::vector<MailAttachment> attachments_;
  bool html_taken_ = false;
  bool header_cut_ = false;
  bool nesting_cut_ = false;
};

// The text of a part's decoded bytes in its declared charset, converted: an
// unknown or missing charset reads valid UTF-8 as UTF-8 and anything else as
// Windows-1252.
std::string Mail_Decode_Text_With(std::string_view bytes, std::string_view charset, MailCharsetConvert convert);

// Gives the encoded words of a header the charset names GMime knows where
// their writer used a label of its own; false when it changed nothing.
bool Mail_Known_Charset_Labels(std::string* header);

// GMime's setup, before any other use of GMime. Done once as the code loads
// (mime_message.cpp): calls after that cost nothing.
void Gmime_Init();

}  // namespace kelm
