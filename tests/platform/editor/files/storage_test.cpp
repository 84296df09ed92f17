// The stand-in editor's file system ("ZOL") and image codecs ("NOB"): open modes, commits, folder
// items, stream copies, PNG out of bitmaps and bitmaps out of image streams.
#include "editor/host/files/storage.h"

#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include "com/stream.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// HRESULT_FROM_WIN32 puts a Win32 error code into the low word of a failure HRESULT, so code 2
// becomes 0x80070002. The tests compare the full value: a missing file and a missing folder must
// stay two different errors.
constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kPathNotFound = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(13);

// A file that cannot be opened gives an empty string, not an error. Where a missing file must be
// told from an empty one, the caller has to test for existence first, as OpenModes does.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The ofstream is a temporary, so it is flushed and closed at the end of its statement and the
// bytes are on disk when the function returns. Existing content is replaced, and parent folders
// are made as needed.
void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The file system under test is given backslash paths even where the host's own separator is a
// slash, so "/tmp/a.dat" goes in as "\tmp\a.dat".
std::u16string WindowsPath(const std::filesystem::path& file) {
  std::u16string text = vl::win32::Utf8ToUtf16(file.string());
  std::replace(text.begin(), text.end(), u'/', u'\\');
  return text;
}

// Writes through the file's own stream and leaves the file open and uncommitted. The tests rely on
// this: they look at the disk between the write and the commit.
HRESULT Write(IFileStream* file, const std::string& bytes) {
  ComPtr<IStream> stream;
  if (HRESULT hr = file->GetStream(stream.put()); FAILED(hr)) return hr;
  ULONG written = 0;
  return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
}

std::string ReadAll(IStream* stream) {
  std::string bytes;
  char chunk[256];
  // Read may report a short read as S_FALSE, which still counts as success, so it is the byte
  // count that ends the loop. Reading starts at the stream's current position; callers that have
  // just written must seek back first.
  for (ULONG got = 0; SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got;) bytes.append(chunk, got);
  return bytes;
}

// Gives its tests an empty scratch folder and a fresh file system object. Open turns a path into
// an item and the item into a file stream; the tests then write through Write and check the result
// on disk with ReadFile, past the file system under test.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vl::test::ScratchPath("editor-storage-test");
    // Clears what an interrupted earlier run may have left, because TearDown does not run when the
    // process dies. One test counts the folder's entries, so a leftover file would make it fail.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ASSERT_THAT(vl::editor::NewFileSystem(fs_.put()), HrIs(S_OK));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Opening takes two steps, and the first failure is returned as it is. A caller that expects an
  // error therefore cannot tell whether GetItem or OpenFile gave it. On failure the test expects
  // the stream pointer to be empty.
  HRESULT Open(const std::filesystem::path& file, LONG mode, ComPtr<IFileStream>& stream) {
    ComPtr<IUnknown> item;
    if (HRESULT hr = fs_->GetItem(WindowsPath(file).c_str(), 0, nullptr, item.put()); FAILED(hr)) return hr;
    return fs_->OpenFile(item.get(), mode, 0, 0, stream.put());
  }

  std::filesystem::path folder_;
  ComPtr<IFileSystem> fs_;
};

TEST_F(StorageTest, OpenModes) {
  const std::filesystem::path existing = folder_ / "old.dat", missing = folder_ / "sub" / "new.dat";
  WriteFile(existing, "0123456789");
  struct Row {
    const char* name;
    std::filesystem::path file;
    LONG mode;
    HRESULT hr;
    std::string writes;   // written from the start, then the stream is cut there and closed
    std::string after;    // the file's bytes afterwards ("-": no file)
  } rows[] = {
      {"read", existing, 17, S_OK, "", "0123456789"},
      {"read missing", missing, 17, kFileNotFound, "", "-"},
      {"keep and cut", existing, 35, S_OK, "abc", "abc"},
      {"write makes the folders", missing, 35, S_OK, "xy", "xy"},
      {"replace", existing, 0x84A, S_OK, "new", "new"},
      {"create without folders", missing, 0x84A, kPathNotFound, "", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows change the files they open, so both are put back to a known state here. Without
    // removing "sub", the folder made by the "write makes the folders" row would still be there
    // for "create without folders", which expects kPathNotFound.
    WriteFile(existing, "0123456789");
    std::filesystem::remove_all(folder_ / "sub");
    ComPtr<IFileStream> file;
    EXPECT_THAT(Open(row.file, row.mode, file), HrIs(row.hr));
    if (SUCCEEDED(row.hr)) {
      ASSERT_TRUE(file);
      if (row.mode & kFileOpenWrite) {
        EXPECT_THAT(Write(file.get(), row.writes), HrIs(S_OK));
        // Cuts the file at the position the write left. Writing "abc" over the ten digits ends at
        // position 3; without the cut the old tail "3456789" would remain and the file would not
        // equal the row's "abc".
        EXPECT_THAT(file->Truncate(nullptr, 0), HrIs(S_OK));
      } else {
        // A stream opened without the write flag must refuse the cut, and the row's last check
        // shows that the ten digits are untouched.
        EXPECT_THAT(file->Truncate(nullptr, 0), HrIs(E_ACCESSDENIED));
      }
      // Close is what makes the written bytes reach the file here; the next test shows that
      // releasing the stream alone does not.
      EXPECT_THAT(file->Close(0, 0, 0), HrIs(S_OK));
    } else {
      EXPECT_FALSE(file);
    }
    std::error_code ec;
    // The overload taking an error code returns false where the lookup fails, instead of throwing.
    // Testing existence first keeps a missing file ("-") apart from an empty one.
    EXPECT_EQ(std::filesystem::exists(row.file, ec) ? ReadFile(row.file) : "-", row.after);
  }
}

TEST_F(StorageTest, AWriteReachesTheFileOnlyWhenCommitted) {
  const std::filesystem::path file = folder_ / "db.dat";
  WriteFile(file, "old bytes");
  {
    // The inner scope ends the stream's life at a known point: dropping the last reference without
    // Close must throw the write away, and the checks after the scope depend on that having
    // happened.
    ComPtr<IFileStream> stream;
    ASSERT_THAT(Open(file, 35, stream), HrIs(S_OK));
    ASSERT_THAT(Write(stream.get(), "half"), HrIs(S_OK));
    EXPECT_EQ(ReadFile(file), "old bytes");  // written, not committed
  }  // released without Close
  EXPECT_EQ(ReadFile(file), "old bytes");
  // The one entry allowed is db.dat itself, so whatever held the uncommitted bytes must be gone
  // once the stream is released.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1) << "a temporary file stayed behind";
}

TEST_F(StorageTest, ItemsOfAFolderAreCommittedWithTheFolder) {
  ComPtr<IFolderItem> folder;
  ASSERT_THAT(vl::editor::NewFolderItem(folder_, folder.put()), HrIs(S_OK));
  ComPtr<IFileSystem> fs;
  ASSERT_THAT(folder->GetFileSystem(fs.put()), HrIs(S_OK));
  struct Row {
    const char* name;
    // A name must stand for an entry directly in the folder. Parent steps, either kind of
    // separator and the empty name are refused, so an item cannot lead outside the folder that
    // commits it.
    HRESULT hr;
  } names[] = {{"logodb.dat", S_OK}, {"..", E_INVALIDARG}, {"../x", E_INVALIDARG}, {"a\\b", E_INVALIDARG}, {"", E_INVALIDARG}};
  for (const Row& row : names) {
    SCOPED_TRACE(row.name);
    ComPtr<IUnknown> item;
    std::u16string name = vl::win32::Utf8ToUtf16(row.name);
    EXPECT_THAT(fs->GetItem(name.c_str(), 0, folder.get(), item.put()), HrIs(row.hr));
    EXPECT_EQ(item != nullptr, SUCCEEDED(row.hr));
  }
  ComPtr<IUnknown> item;
  ASSERT_THAT(fs->GetItem(u"logodb.dat", 0, folder.get(), item.put()), HrIs(S_OK));
  ComPtr<IFileStream> stream;
  ASSERT_THAT(fs->OpenFile(item.get(), 0x84A, 0, 0, stream.put()), HrIs(S_OK));
  ASSERT_THAT(Write(stream.get(), "exported"), HrIs(S_OK));
  // The bytes are written but the stream is neither closed nor released. The file must not show up
  // until CommitFolder, which publishes the items opened through this folder while their streams
  // are still held.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "logodb.dat"));
  EXPECT_THAT(fs->CommitFolder(folder.get(), 0, 0, 0, 0), HrIs(S_OK));
  EXPECT_EQ(ReadFile(folder_ / "logodb.dat"), "exported");
  EXPECT_THAT(fs->CommitFolder(nullptr, 0, 0, 0, 0), HrIs(E_INVALIDARG));
}

TEST_F(StorageTest, CopyStreamCopiesFromTheSourcePosition) {
  const std::string bytes(200000, 'q');
  struct Row {
    const char* name;
    // A length of -1 means up to the end of the source. With the source placed at 10, that is
    // 200000 - 10 = 199990 bytes; 70000 is copied as asked, and 0 copies nothing and still
    // succeeds.
    LONGLONG length;
    size_t copied;
  } rows[] = {{"all", -1, bytes.size() - 10}, {"part", 70000, 70000}, {"none", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IStream> source = vl::com::CreateMemoryStream(bytes.data(), bytes.size());
    ComPtr<IStream> target = vl::com::CreateMemoryStream();
    LARGE_INTEGER at{};
    at.QuadPart = 10;
    source->Seek(at, STREAM_SEEK_SET, nullptr);
    EXPECT_THAT(vl::editor::CopyStreamBytes(source.get(), target.get(), row.length), HrIs(S_OK));
    // STATFLAG_NONAME keeps Stat from allocating a name that the test would have to free.
    STATSTG stat{};
    target->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.cbSize.QuadPart, row.copied);
  }
  EXPECT_THAT(vl::editor::CopyStreamBytes(nullptr, nullptr, -1), HrIs(E_POINTER));
}

class ImagingTest : public ::testing::Test {
 protected:
  // EXPECT is used since gtest's ASSERT macros work only in functions returning void. The same
  // object serves both ways: tests write images with it and load them back.
  ComPtr<IImageWriter> NewWriter() {
    ComPtr<IUnknown> object;
    EXPECT_THAT(vl::editor::NewImageWriterObject(object.put()), HrIs(S_OK));
    return object.query<IImageWriter>();
  }
  // The bitmap is 5 x 3 and filled with one colour given as 0xAARRGGBB, so its last pixel is
  // column 4 of row 2, the one the pixel checks look at.
  ComPtr<IHostBitmap> Bitmap(LONG format, ULONG argb) {
    ComPtr<IHostBitmap> bitmap;
    EXPECT_THAT(vl::editor::NewHostBitmap(5, 3, format, argb, bitmap.put()), HrIs(S_OK));
    return bitmap;
  }
};

TEST_F(ImagingTest, PngRoundTripGivesBlueGreenRedAlpha) {
  struct Row {
    const char* name;
    LONG format;
    ULONG argb;
    // Bytes lie in memory as blue, green, red, alpha, the reverse of the argb digits: 0x80102030
    // is stored as 30 20 10 80. A source without a real alpha channel must come back opaque, so
    // 0x00102030 in the Bgrx32 row ends in FF.
    BYTE pixel[4];  // what the decoded frame holds
  } rows[] = {
      {"grey", kBitmapGrey8, 0xFF808080, {0x80, 0x80, 0x80, 0xFF}},
      {"24-bit", kBitmapBgr24, 0xFF102030, {0x30, 0x20, 0x10, 0xFF}},
      {"32-bit", kBitmapBgra32, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
      {"32-bit without alpha", kBitmapBgrx32, 0x00102030, {0x30, 0x20, 0x10, 0xFF}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IHostBitmap> bitmap = Bitmap(row.format, row.argb);
    ComPtr<IUnknown> encoderObject;
    ASSERT_THAT(vl::editor::NewImageEncoderObject(encoderObject.put()), HrIs(S_OK));
    auto encoder = encoderObject.query<IImageEncoder>();
    ComPtr<IImageWriter> writer = NewWriter();
    EXPECT_THAT(encoder->Encode(bitmap.get(), writer.get()), HrIs(E_UNEXPECTED));  // no format chosen
    // The refused option must not count as a choice that blocks a later one: PNG is set on the
    // same encoder right after and has to work.
    EXPECT_THAT(encoder->SetOption(kImageOptionFormat, 0x4A504720 /* 'JPG ' */), HrIs(E_INVALIDARG));
    ASSERT_THAT(encoder->SetOption(kImageOptionFormat, kImageFormatPng), HrIs(S_OK));
    ASSERT_THAT(encoder->Encode(bitmap.get(), writer.get()), HrIs(S_OK));
    ASSERT_THAT(writer->Write(bitmap.get(), -1), HrIs(S_OK));
    ComPtr<IStream> png;
    ASSERT_THAT(writer->GetStream(png.put()), HrIs(S_OK));
    LARGE_INTEGER zero{};
    // Writing left the position behind the image data, so ReadAll would otherwise miss the bytes.
    png->Seek(zero, STREAM_SEEK_SET, nullptr);
    const std::string bytes = ReadAll(png.get());
    // A PNG signature is eight bytes long with the letters "PNG" at offset 1. The fatal check
    // stops a shorter result before substr is called on it.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");

    ComPtr<IImageWriter> reader = NewWriter();
    ComPtr<IStream> in = vl::com::CreateMemoryStream(bytes.data(), bytes.size());
    ASSERT_THAT(reader->Load(in.get(), 0), HrIs(S_OK));
    LONG frames = 0;
    EXPECT_THAT(reader->GetFrameCount(&frames), HrIs(S_OK));
    EXPECT_EQ(frames, 1);
    ComPtr<IHostBitmap> frame;
    ASSERT_THAT(reader->GetFrame(0, 0, frame.put()), HrIs(S_OK));
    LONG w = 0, h = 0, format = 0, stride = 0;
    BYTE* pixels = nullptr;
    frame->GetSize(&w, &h);
    frame->GetFormat(&format);
    frame->GetPixels(&pixels, &stride);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(format, kBitmapBgra32);
    // Skips two full rows by stride and then four pixels of four bytes to reach the last pixel.
    // Using the stride matters because rows may be padded beyond 5 * 4 = 20 bytes.
    EXPECT_EQ(std::memcmp(pixels + 2 * stride + 4 * 4, row.pixel, 4), 0);
    EXPECT_THAT(reader->FinishFrame(frame.get()), HrIs(S_OK));
    // A finished frame cannot be fetched a second time from the same reader, so pixels have to be
    // read before FinishFrame.
    EXPECT_THAT(reader->GetFrame(0, 0, frame.put()), HrIs(E_INVALIDARG));
  }
}

// Conversion in place between every pair of formats: the last pixel of a 5 x 3 bitmap afterwards.
TEST_F(ImagingTest, ConvertFormatRewritesThePixelsInPlace) {
  struct Row {
    LONG from, to;
    ULONG argb;
    // The length of this vector is also the target's bytes per pixel, which the offsets below use.
    // Pure red turns into grey 0x4C because red weighs about 0.299: 0.299 * 255 is about 76. Going
    // from Bgra32 to Bgrx32 keeps the 0x80 byte, while the other direction sets it to FF.
    std::vector<BYTE> pixel;
  } rows[] = {
      {kBitmapGrey8, kBitmapBgrx32, 0xFF404040, {0x40, 0x40, 0x40, 0xFF}},
      {kBitmapGrey8, kBitmapBgr24, 0xFF404040, {0x40, 0x40, 0x40}},
      {kBitmapBgr24, kBitmapGrey8, 0xFFFF0000, {0x4C}},
      {kBitmapBgr24, kBitmapBgra32, 0xFF102030, {0x30, 0x20, 0x10, 0xFF}},
      {kBitmapBgrx32, kBitmapBgra32, 0x00102030, {0x30, 0x20, 0x10, 0xFF}},
      {kBitmapBgra32, kBitmapBgrx32, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
      {kBitmapBgra32, kBitmapBgr24, 0x80102030, {0x30, 0x20, 0x10}},
      {kBitmapBgra32, kBitmapBgra32, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
    ComPtr<IHostBitmap> bitmap = Bitmap(row.from, row.argb);
    ASSERT_THAT(bitmap->ConvertFormat(row.to), HrIs(S_OK));
    LONG format = 0, stride = 0;
    BYTE* pixels = nullptr;
    bitmap->GetFormat(&format);
    EXPECT_EQ(format, row.to);
    const LONG whole[4] = {0, 0, 5, 3};
    HostBitmapLock lock{};
    ASSERT_THAT(bitmap->LockBits(whole, 0, &lock), HrIs(S_OK));
    // The pointer is fetched after the conversion, since a change in bytes per pixel can change
    // both buffer and stride. A lock over the whole bitmap must then give the same start and
    // stride.
    bitmap->GetPixels(&pixels, &stride);
    EXPECT_EQ(lock.pixels, pixels);
    EXPECT_EQ(lock.stride, stride);
    EXPECT_GE(stride, 5 * static_cast<LONG>(row.pixel.size()));
    const BYTE* last = lock.pixels + 2 * lock.stride + 4 * row.pixel.size();
    EXPECT_EQ(std::vector<BYTE>(last, last + row.pixel.size()), row.pixel);
    EXPECT_THAT(bitmap->UnlockBits(&lock), HrIs(S_OK));
  }
  EXPECT_THAT(Bitmap(kBitmapBgr24, 0)->ConvertFormat(2), HrIs(E_INVALIDARG));
}

// A lock hands out the rectangle's first pixel; the pixels cannot move under a held lock.
TEST_F(ImagingTest, LockBitsGivesTheRectangleAndHoldsThePixelsInPlace) {
  ComPtr<IHostBitmap> bitmap = Bitmap(kBitmapBgr24, 0);
  BYTE* pixels = nullptr;
  LONG stride = 0;
  bitmap->GetPixels(&pixels, &stride);
  // The rectangle is left, top, right, bottom, with right and bottom excluded: 4 - 1 = 3 columns
  // and 3 - 2 = 1 row. Its first pixel is two strides down and one 3-byte pixel in.
  const LONG inner[4] = {1, 2, 4, 3};
  HostBitmapLock lock{};
  ASSERT_THAT(bitmap->LockBits(inner, 3, &lock), HrIs(S_OK));
  EXPECT_EQ(lock.width, 3);
  EXPECT_EQ(lock.height, 1);
  EXPECT_EQ(lock.pixels, pixels + 2 * stride + 3);
  EXPECT_THAT(bitmap->ConvertFormat(kBitmapBgra32), HrIs(E_ACCESSDENIED));
  EXPECT_THAT(bitmap->UnlockBits(&lock), HrIs(S_OK));
  EXPECT_THAT(bitmap->ConvertFormat(kBitmapBgra32), HrIs(S_OK));
  EXPECT_THAT(bitmap->UnlockBits(&lock), HrIs(E_UNEXPECTED));  // nothing held any more
  // In order: right edge past the width, negative left, bottom past the height, no width, and
  // bottom above top. The last two lie inside the bitmap and are refused for their shape alone.
  const LONG bad[][4] = {{0, 0, 6, 3}, {-1, 0, 5, 3}, {0, 0, 5, 4}, {2, 0, 2, 3}, {0, 2, 5, 1}};
  for (const auto& rect : bad) EXPECT_THAT(bitmap->LockBits(rect, 0, &lock), HrIs(E_INVALIDARG));
  const LONG whole[4] = {0, 0, 5, 3};
  EXPECT_THAT(bitmap->LockBits(whole, 2, &lock), HrIs(E_INVALIDARG));
}

TEST_F(ImagingTest, WhatIsNotAnImageLoadsNoFrame) {
  std::string png;
  {
    ComPtr<IImageWriter> writer = NewWriter();
    ASSERT_THAT(writer->Write(Bitmap(kBitmapBgr24, 0xFF000000).get(), -1), HrIs(S_OK));  // PNG by default
    ComPtr<IStream> out;
    writer->GetStream(out.put());
    LARGE_INTEGER zero{};
    out->Seek(zero, STREAM_SEEK_SET, nullptr);
    png = ReadAll(out.get());
  }
  std::string huge = png;  // the header claims 100000 x 100000 pixels: refused before decoding
  // 100000 as a big-endian 32-bit number. In a PNG the width follows the 8-byte signature and the
  // header chunk's 4-byte length and 4-byte type, so it sits at offset 16, with the height at 20.
  const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
  std::memcpy(huge.data() + 16, side, 4);
  std::memcpy(huge.data() + 20, side, 4);
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {{"empty", ""}, {"text", "not an image at all"}, {"cut", png.substr(0, png.size() / 2)},
              {"too large", huge}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IImageWriter> reader = NewWriter();
    ComPtr<IStream> in = vl::com::CreateMemoryStream(row.bytes.data(), row.bytes.size());
    // Rows may fail with different codes, so the check only rules out S_OK. What must hold for
    // them all is a frame count of 0; it starts at -1 to show that the call really wrote it.
    EXPECT_NE(reader->Load(in.get(), 0), S_OK);
    LONG frames = -1;
    reader->GetFrameCount(&frames);
    EXPECT_EQ(frames, 0);
  }
  ComPtr<IImageWriter> reader = NewWriter();
  ComPtr<IStream> in = vl::com::CreateMemoryStream();
  EXPECT_THAT(reader->Load(in.get(), 0), HrIs(kInvalidData));
}

}  // namespace
