// Writes the harnesses' starting corpora into OUT/<harness>/: each format made by its own writer
// (value trees saved by the editor, the settings file a started editor writes, a scripted 'OCR1'
// block) or by hand where the format is text, plus small sample PDFs from SAMPLES.
// Usage: fuzz_seeds OUT [SAMPLES]
#include "editor/host/host.h"
#include "platform/editor/pdf_fixture.h"
#include "platform/pool/scripted_page.h"

#include "com/bstr.h"
#include "com/stream.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Set once at the start of main, before the first seed is written. Each corpus folder and each
// temporary file or folder this program makes lies below it.
fs::path g_out;

// One call writes one fuzzer input as one file. The folder may already exist, and a file of the
// same name is overwritten, so a second run into the same OUT replaces its earlier seeds.
void Seed(const char* harness, const std::string& name, const Bytes& bytes) {
  const fs::path folder = g_out / harness;
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
}

// Puts the selector byte where a harness built on Input::Byte() takes it, in front of the body.
// The logo, settings, PDF and content harnesses use their input whole, so their seeds must go
// without it.
Bytes Prefixed(uint8_t selector, const Bytes& body) {
  Bytes b{selector};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes each code unit low byte first, whatever the machine's own order: U+20AC becomes AC 20.
// The mark FF FE in front announces that same order.
Bytes Utf16(std::u16string_view s, bool bom) {
  Bytes b;
  if (bom) b = {0xFF, 0xFE};
  for (char16_t c : s) {
    b.push_back(uint8_t(c & 0xFF));
    b.push_back(uint8_t(c >> 8));
  }
  return b;
}

// Returns the tree in the editor's own saved form, read back from a memory stream. The buffer
// takes at most 1 MiB (1 << 20 bytes), so the trees built here must stay below that.
Bytes Saved(IValueTree* tree) {
  vl::ComPtr<IStream> out = vl::com::CreateMemoryStream();
  tree->Save(out.get());
  LARGE_INTEGER zero{};
  // Save leaves the stream positioned behind what it wrote. Without going back to the start, the
  // read would not see the saved bytes.
  out->Seek(zero, STREAM_SEEK_SET, nullptr);
  Bytes bytes(1 << 20);
  ULONG got = 0;
  out->Read(bytes.data(), ULONG(bytes.size()), &got);
  // Cuts the buffer to the bytes really read; otherwise the seed would carry a long tail of zeros
  // up to 1 MiB.
  bytes.resize(got);
  return bytes;
}

// A 2 x 2 RGB picture.
const Bytes kPng = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
                    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a,
                    0x73, 0x00, 0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x50, 0x70, 0x48, 0x00,
                    0x22, 0x86, 0x04, 0x07, 0x05, 0x20, 0x02, 0x00, 0x15, 0x0e, 0x03, 0x01, 0x06, 0x51, 0x8a, 0xe8,
                    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Builds a tree that mixes scalars, an array, a dictionary inside it and a byte stream, so that
// one seed holds many kinds of node. Selector 0 goes before the saved form, selector 1 before both
// XML texts.
void ValueTreeSeeds(IUtilityServices* utilities) {
  vl::ComPtr<IValueTree> tree;
  utilities->NewValueTree(tree.put());
  vl::ComPtr<IValueNode> root, list, item, stream;
  tree->GetRoot(root.put());
  root->WriteBool(u"flag", VARIANT_TRUE);
  root->WriteInt(u"count", -7);
  root->WriteDouble(u"ratio", 0.25);
  root->WriteString(u"name", u"Gr\u00FC\u00DFe");
  root->GetOrAddChild(u"list", list.put());
  list->SetKind(kValueArray);
  list->AppendItem(kValueDictionary, item.put());
  item->WriteInt(u"inner", 3);
  item->GetOrAddChild(u"bytes", stream.put());
  // The length is passed explicitly because these are raw bytes, not text. The temporary pointer
  // drops its reference at the end of the statement, so from then on the stream depends on what
  // the node keeps.
  stream->SetStream(vl::com::CreateMemoryStream("\x01\x02\x03", 3).get());
  Seed("value_tree_fuzz", "tree.vlvt", Prefixed(0, Saved(tree.get())));
  Seed("value_tree_fuzz", "dict.xml",
       Prefixed(1, Text("<Defaults><Root><a type=\"int\">5</a><b type=\"double\">1.5</b><s>text</s>"
                        "<st type=\"stream\">0A0B</st><l type=\"array\"><i type=\"bool\">true</i><i>x</i></l>"
                        "<d><e type=\"int64\">-9</e><o type=\"object\"/><n type=\"empty\"/></d></Root></Defaults>")));
  // Same selector as the XML above but in UTF-16 with its mark, and with Root outermost instead of
  // wrapped in Defaults.
  Seed("value_tree_fuzz", "utf16.xml", Prefixed(1, Utf16(u"<Root><k type=\"int\">1</k></Root>", true)));
}

// Builds a database of two logos that differ in their optional parts: the first is named and
// checked, the second unchecked and without a name. The harness stores its input directly as
// logodb.dat, so the saved tree is the whole seed.
void LogoSeeds(IUtilityServices* utilities) {
  vl::ComPtr<IValueTree> tree;
  utilities->NewValueTree(tree.put());
  vl::ComPtr<IValueNode> root, logos;
  tree->GetRoot(root.put());
  root->WriteString(u"Version", u"1");
  root->GetOrAddChild(u"Logos", logos.put());
  logos->SetKind(kValueArray);
  const char16_t* names[] = {u"Acme", nullptr};
  for (int i = 0; i < 2; ++i) {
    vl::ComPtr<IValueNode> item, logo, keys;
    logos->AppendItem(kValueDictionary, item.put());
    // For the second logo the Name value is left out altogether, which a reader meets differently
    // from an empty string.
    if (names[i]) item->WriteString(u"Name", names[i]);
    item->WriteString(u"ID", i ? u"{00000000-0000-0000-0000-000000000002}" : u"{00000000-0000-0000-0000-000000000001}");
    item->WriteBool(u"Checked", i ? VARIANT_FALSE : VARIANT_TRUE);
    item->GetOrAddChild(u"KeyPoints", keys.put());
    keys->SetStream(vl::com::CreateMemoryStream("\x10\x20\x30\x40", 4).get());
    item->GetOrAddChild(u"Logo", logo.put());
    // The picture is stored as the encoded PNG file. The harness requires a picture in every entry
    // it reads, so these bytes must stay decodable.
    logo->SetStream(vl::com::CreateMemoryStream(kPng.data(), kPng.size()).get());
  }
  Seed("logo_database_fuzz", "logodb.dat", Saved(tree.get()));
}

// The settings file of an editor in which both plug-ins started and the table settings were stored.
void SettingsSeeds(const fs::path& bin) {
  vl::editor::HostConfig config;
  config.userDataFolder = g_out / "settings-run";
  // Clears what an interrupted run may have left, so that the host starts without an old settings
  // file and the seed holds only what this run stores.
  fs::remove_all(config.userDataFolder);
  {
    vl::editor::Host host(config);
    std::vector<vl::editor::LoadedPlugin> plugins(2);
    const char* names[] = {"GridPress.dll", "FieldScout.dll"};
    for (size_t i = 0; i < 2; ++i) {
      std::string message, step;
      if (FAILED(vl::editor::LoadPluginModule(bin / names[i], plugins[i], message))) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", message.c_str());
        // The slot keeps its null plug-in pointer, which the two clean-up loops below test before
        // they shut down or unload anything.
        continue;
      }
      vl::editor::StartPlugin(host, plugins[i].plugin.get(), step);
    }
    // Saves while the plug-ins are still running, before Shutdown can take anything of theirs
    // away.
    host.SaveSettings();
    for (auto& p : plugins)
      if (p.plugin) p.plugin->Shutdown();
    // The registries can hold objects the plug-ins registered, whose code lives in the modules.
    // They must be emptied after Shutdown and before the unloading, or releasing them later would
    // call into unmapped code.
    host.ClearRegistries();
    for (auto& p : plugins)
      if (p.plugin) vl::editor::UnloadPluginModule(p);
  }
  // Read only after the block above has ended, when the host is destroyed and no longer writes to
  // its folder.
  std::ifstream in(config.userDataFolder / "settings.dat", std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that is missing or empty gives no bytes, and then no seed is written.
  if (!bytes.empty()) Seed("plugin_settings_fuzz", "settings.dat", bytes);
  fs::remove_all(config.userDataFolder);
}

// The harness picks the reader by the lowest selector bit, so 0 sends the scripted block to the
// 'OCR1' reader and 1 sends the string table to the language reader.
void OcrSeeds() {
  Seed("ocr_blocks_fuzz", "scripted.ocr1", Prefixed(0, pooltest::ExpectedScriptedBlock()));
  // The GetLangs block: one string table, four strings per language.
  pooltest::Bytes table;
  const std::u16string strings[] = {u"English", u"eng", u"1033", u"en", u"Deutsch", u"deu", u"1031", u"de"};
  // The total stands in the header, ahead of the strings, so it is added up first: 8 for the outer
  // header, then 8 plus two bytes per character for each string. Here that is 8 + 8 * 8 + 32 * 2 =
  // 136.
  uint32_t size = 8;
  for (const auto& s : strings) size += 8 + uint32_t(s.size() * 2);
  table.U32(0x41535452).U32(size);
  for (const auto& s : strings) {
    // Each record's size counts its own 8-byte header: "eng" gives 8 + 6 = 14. No terminator
    // follows the characters.
    table.U32(0x5354525F).U32(8 + uint32_t(s.size() * 2));
    for (char16_t c : s) table.Put16(c);
  }
  Seed("ocr_blocks_fuzz", "langs.astr", Prefixed(1, table.data()));
}

void GridPressSeeds() {
  // Selector: delimiter (bits 0-2), quote (bits 3-4), whole import (bits 5-7 all set).
  Seed("gridpress_text_fuzz", "comma.csv", Prefixed(0xE0, Text("Name,Count\r\n\"Smith, J\",12\r\n\"say \"\"hi\"\"\",3\r\n")));
  // 0xE2 has index 2 in the low bits, which forces the semicolon instead of detecting it; the rows
  // hold empty fields in the middle and at both ends.
  Seed("gridpress_text_fuzz", "semicolon.csv", Prefixed(0xE2, Text("a;b;c\nx;;z\n;\n")));
  // 0x63 selects index 3, the tab, and leaves the top bit clear, so the whole import is not run.
  // One quoted field contains a tab that must not split it.
  Seed("gridpress_text_fuzz", "tab-utf8.csv", Prefixed(0x63, Text("\xEF\xBB\xBFK\xC3\xA4se\tPreis\n\"Br\xC3\xB6t\tchen\"\t1,50\n")));
  // Index 0 leaves the delimiter to detection, here among bars in UTF-16 text.
  Seed("gridpress_text_fuzz", "utf16.csv", Prefixed(0xE0, Utf16(u"col1|col2\ncaf\u00E9|\u20AC 5\n", true)));
  // 0x08 is delimiter index 0, so detection, and quote index 1, the apostrophe. Rows end in a lone
  // carriage return.
  Seed("gridpress_text_fuzz", "latin1.csv", Prefixed(0x08, Text("'a,b',c\rd,'e'\r")));
}

// Call, create and release messages (even selectors) and replies to proxy calls (odd selectors).
void ComSeeds() {
  // The lowest bit of choice separates the two groups: 0x60 is a call, 0x07 a reply. The slot
  // matters to the calls; the release and the replies here pass 0.
  auto message = [](uint8_t choice, uint8_t slot, const pooltest::Bytes& body) {
    Bytes b{choice, slot};
    b.insert(b.end(), body.data().begin(), body.data().end());
    return b;
  };
  pooltest::Bytes progress;
  progress.F64(50.0);
  Seed("com_wire_fuzz", "set-progress", message(0xF0, 5, progress));  // progress object, SetProgress
  pooltest::Bytes worker;
  worker.U32(1).U32(0).U32(9).U32(0);  // a worker the peer exports as its object 9
  Seed("com_wire_fuzz", "register-worker", message(0x10, 4, worker));
  pooltest::Bytes name;
  // A count of 4, then that many UTF-16 units with no terminator; count and characters must be
  // changed together.
  name.U32(4).Put16(u'm').Put16(u'a').Put16(u'p').Put16(u'0');
  Seed("com_wire_fuzz", "input-image", message(0x60, 10, name));
  pooltest::Bytes result;
  result.U32(3).U32(0x00332211).I32(3);
  Seed("com_wire_fuzz", "set-result", message(0x60, 11, result));
  pooltest::Bytes release;
  release.U32(1).U32(0);
  Seed("com_wire_fuzz", "release", message(0x2A, 0, release));
  // This and the three replies after it open with a zero U32, the call's S_OK result, before any
  // returned values.
  pooltest::Bytes work;
  work.U32(0).U32(1).U32(9).U32(0).I32(0).I32(-1);  // S_OK, object 9, kind 0, null id
  Seed("com_wire_fuzz", "reply-get-work", message(0x01, 0, work));
  pooltest::Bytes init;
  // A string of length 2 with its two characters, then -1 in place of a length for a null string,
  // as in the reply above.
  init.U32(0).I32(2).Put16(u'a').Put16(u'b').I32(-1).I32(0).I32(7);
  Seed("com_wire_fuzz", "reply-init-params", message(0x07, 0, init));
  pooltest::Bytes params;
  params.U32(0).I32(0);
  for (int i = 0; i < 6; ++i) params.I32(i);
  params.U32(64).U32(0).U32(1).U32(0).U32(11).U32(0);
  Seed("com_wire_fuzz", "reply-input-params", message(0x09, 0, params));
  pooltest::Bytes cancel;
  cancel.U32(0).U32(0xFFFF);
  Seed("com_wire_fuzz", "reply-progress", message(0x0F, 0, cancel));
}

void PdfSeeds(const fs::path& samples) {
  const fs::path fixture = vl::test::WriteFixturePdf(g_out / "fixture.pdf");
  std::ifstream in(fixture, std::ios::binary);
  Seed("pdf_input_fuzz", "fixture.pdf", Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  // The fixture was only a means to get its bytes; left here it would lie beside the harness
  // folders.
  fs::remove(fixture);
  std::error_code ec;
  // The empty path is tested first because joining it with "pdf" would name a folder in the
  // current directory. The error code keeps a missing folder from throwing; the fixture is then
  // the only PDF seed.
  if (samples.empty() || !fs::is_directory(samples / "pdf", ec)) return;
  for (const auto& entry : fs::directory_iterator(samples / "pdf")) {
    // The extension must match in case, and files above 65536 bytes are passed over; one of
    // exactly that size is kept. Subfolders are not searched.
    if (entry.path().extension() != ".pdf" || entry.file_size() > 64 * 1024) continue;
    std::ifstream pdf(entry.path(), std::ios::binary);
    Seed("pdf_input_fuzz", entry.path().filename().string(),
         Bytes((std::istreambuf_iterator<char>(pdf)), std::istreambuf_iterator<char>()));
  }
}

// Content streams of every kind of object the content model groups: paths, text, images inline
// and as XObjects, forms, shadings, patterns, marked content and nested graphics states.
void ContentSeeds() {
  // Resource names such as /Fm1, /Im1, /P1 and /Sh1 refer to the dictionary that
  // content_parse_fuzz.cpp builds around each input. Renaming one there makes these seeds miss the
  // object they are meant to reach.
  const std::pair<const char*, const char*> streams[] = {
      {"path", "q 1 0 0 rg 10 10 50 50 re f Q 0 0 m 100 100 l 50 0 20 20 80 80 c h S\n"},
      {"text", "BT /F1 12 Tf 1 0 0 1 20 100 Tm (Hello) Tj [(W) -120 (orld)] TJ T* (x) ' ET\n"},
      {"type3", "BT /F2 12 Tf 20 20 Td (aaa) Tj ET\n"},
      {"images", "q 50 0 0 50 10 10 cm /Im1 Do Q q 20 0 0 20 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\xF0 EI Q\n"},
      {"form", "q 0.5 0 0 0.5 0 0 cm /Fm1 Do Q\n"},
      {"pattern", "/Pattern cs /P1 scn 0 0 100 100 re f\n"},
      {"marked", "/OC /L1 BDC /G1 gs 1 w [2 1] 0 d 0 0 10 10 re W n EMC /Tag <</MCID 0>> BDC EMC\n"},
      {"shading", "q /Sh1 sh Q 0.2 0.3 0.4 0.1 k 1 0 0 RG\n"},
  };
  // Text takes the pointer as a zero-terminated string, so a stream in this table must not contain
  // a zero byte: it would be cut there.
  for (const auto& [name, text] : streams) Seed("content_parse_fuzz", name, Text(text));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT [SAMPLES]\n");
    return 2;
  }
  g_out = argv[1];
  fs::create_directories(g_out);
  const fs::path bin = VL_FUZZ_BIN_DIR;
  vl::editor::HostConfig config;
  config.userDataFolder = g_out / "seed-user";
  {
    vl::editor::Host host(config);
    vl::ComPtr<IUnknown> object;
    host.application()->GetExtension(vl::Bstr(u"TEV").get(), object.put());
    vl::ComPtr<IUtilityServices> utilities = object.query<IUtilityServices>();
    ValueTreeSeeds(utilities.get());
    LogoSeeds(utilities.get());
  }
  // Removed only after the block has ended, since the host uses this folder for as long as it
  // lives. SettingsSeeds then starts a host of its own with another folder.
  fs::remove_all(config.userDataFolder);
  SettingsSeeds(bin);
  OcrSeeds();
  GridPressSeeds();
  ComSeeds();
  PdfSeeds(argc > 2 ? fs::path(argv[2]) : fs::path());
  ContentSeeds();
  return 0;
}
