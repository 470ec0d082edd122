// Zip local headers, central directory and end record.
#include "zip_file_writer.h"

#include <stdexcept>

#include "package_writer.h"

namespace bench {

namespace {

// 2024-01-01 00:00 in MS-DOS form.
constexpr uint16_t kDosTime = 0;
// DOS dates pack years since 1980 into bits 9–15, the month into bits 5–8 and the day into bits
// 0–4. Here that is 44<<9 | 1<<5 | 1.
constexpr uint16_t kDosDate = (2024 - 1980) << 9 | 1 << 5 | 1;
constexpr uint16_t kVersionNeeded = 20;            // 2.0: deflate
// The high byte 3 marks a Unix host, which lets readers take the mode from the external
// attributes. The low byte 20 is version 2.0.
constexpr uint16_t kVersionMadeBy = 3 << 8 | 20;   // Unix, 2.0
// The Unix mode for a regular file with rw-r--r-- permissions sits in the upper 16 bits of the
// external attributes.
constexpr uint32_t kRegularFileMode = 0100644u << 16;

// Only the low 16 bits of value are written, least significant first.
void le16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void le32(std::vector<uint8_t>& out, uint32_t value) { pkgwriter::append_le32(out, value); }

}  // namespace

// The fields a local header and a central directory entry share, in the same order.
void ZipFileWriter::put_shared_fields(std::vector<uint8_t>& out, const Member& member)
{
    le16(out, kVersionNeeded);
    le16(out, 0);  // flags
    le16(out, member.method);
    le16(out, kDosTime);
    le16(out, kDosDate);
    le32(out, member.crc);
    le32(out, member.compressed_size);
    le32(out, member.size);
    le16(out, static_cast<uint32_t>(member.name.size()));
    le16(out, 0);  // extra field length
}

ZipFileWriter::ZipFileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")), path_(path)
{
    if (file_ == nullptr)
        throw std::runtime_error("cannot create " + path);
}

ZipFileWriter::~ZipFileWriter()
{
    // Closes the file only when finish has not already closed it.
    if (file_ != nullptr)
        std::fclose(file_);
}

void ZipFileWriter::put(const std::vector<uint8_t>& bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw std::runtime_error("cannot write " + path_);
    // written_ is the current file offset. It gives each member's local header offset and the
    // offset of the central directory.
    written_ += bytes.size();
}

void ZipFileWriter::add(const std::string& name, size_t content_size, const SharedDeflate& file)
{
    // The count is capped because the end record holds member counts in 16 bits. The 1024 spare
    // bytes leave room for this member's header and for the directory and end record, so every
    // offset stays within 32 bits.
    if (members_.size() >= 0xFFFF || written_ + file.zip_data.size() + 1024 > 0xFFFFFFFFull)
        throw std::runtime_error("zip too large for a writer without zip64: " + path_);
    // local_header_at is taken before the header is written, so it points at the header's
    // signature.
    Member member{name, file.crc, static_cast<uint32_t>(file.zip_data.size()),
                  static_cast<uint32_t>(content_size), static_cast<uint32_t>(written_), file.zip_method};
    std::vector<uint8_t> header;
    le32(header, 0x04034B50);
    put_shared_fields(header, member);
    header.insert(header.end(), name.begin(), name.end());
    put(header);
    put(file.zip_data);
    // The member is kept so that finish can repeat its fields in the central directory.
    members_.push_back(std::move(member));
}

void ZipFileWriter::finish()
{
    // The central directory starts right after the last member's data.
    uint64_t directory_at = written_;
    std::vector<uint8_t> directory;
    for (const Member& member : members_) {
        le32(directory, 0x02014B50);
        le16(directory, kVersionMadeBy);
        put_shared_fields(directory, member);
        le16(directory, 0);  // comment length
        le16(directory, 0);  // disk number
        le16(directory, 0);  // internal attributes
        le32(directory, kRegularFileMode);
        le32(directory, member.local_header_at);
        directory.insert(directory.end(), member.name.begin(), member.name.end());
    }
    put(directory);
    std::vector<uint8_t> end;
    le32(end, 0x06054B50);
    le16(end, 0);  // this disk
    le16(end, 0);  // disk of the directory
    // The end record holds the entry count twice: once for this disk and once in total.
    le16(end, static_cast<uint32_t>(members_.size()));
    le16(end, static_cast<uint32_t>(members_.size()));
    le32(end, static_cast<uint32_t>(directory.size()));
    le32(end, static_cast<uint32_t>(directory_at));
    le16(end, 0);  // comment length
    put(end);
    // file_ is cleared on both paths, so the destructor never closes it a second time.
    if (std::fclose(file_) != 0) {
        file_ = nullptr;
        throw std::runtime_error("cannot write " + path_);
    }
    file_ = nullptr;
}

}  // namespace bench
