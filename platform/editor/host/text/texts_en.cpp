// The editor's English texts for the plug-ins' ids. An id without an entry shows as itself, as the
// editor does for a text it has not been translated into.
#include "editor/host/host_internal.h"

#include <string_view>
#include <unordered_map>

namespace vl::editor {

// Looks an id up in a fixed table and returns its text as it stands there. Placeholders are not
// filled in: some texts carry numbered ones (%1 to %4), others %s, and the code that shows the
// text has to put the values in. Whoever rewords an entry must therefore keep its placeholders and
// their style. LocalizedText is the caller that turns the result into a BSTR. The pointer refers
// to a string literal, so it stays valid for the whole run and must not be freed.
const char16_t* EnglishText(std::u16string_view id) {
  // Built on the first call and only read afterwards; the language makes that first construction
  // happen once even when several threads arrive together. The keys are views, not copies, which
  // works because they point at literals; a key taken from a temporary string would dangle. Ids
  // must be unique: a repeated one still compiles, but just one of its texts remains. Some
  // progress texts are "Page " with a trailing space and no placeholder, so the space is part of
  // the text and must survive edits.
  static const std::unordered_map<std::u16string_view, const char16_t*> kTexts = {
      // The editor's own buttons, shared with the plug-ins' dialogs
      {u"btn.ok", u"OK"},
      {u"btn.cancel", u"Cancel"},
      // FieldScout: form fields
      {u"vevu.rbar.fieldScout", u"FieldScout"},
      {u"vevu.cmd.fieldScout", u"Identify Form Fields"},
      {u"vevu.cmd.fieldScout.tip", u"Find the form fields of the document's pages and make them fillable"},
      {u"vevu.cmd.fieldScoutRgn", u"Identify Form Fields in Area"},
      {u"vevu.cmd.fieldScoutRgn.tip", u"Find the form fields inside a rectangle of one page"},
      {u"vevu.noforms.found", u"No form fields were found."},
      {u"vevu.pluginload.err", u"The library %1 could not be loaded."},
      {u"vevu.history.title", u"Identify Form Fields"},
      {u"vevu.history.crop.title", u"Apply Page Edges"},
      {u"vevu.iff.progress.title", u"Identifying Form Fields"},
      {u"vevu.iff.progress.text", u"Page "},
      {u"vevu.iff.progress.rasterizing", u"Rendering the page"},
      {u"vevu.iff.progress.identifying", u"Finding form elements"},
      {u"vevu.iff.progress.textocr", u"Recognising text"},
      {u"vevu.iff.progress.textanalize", u"Reading the page's text"},
      {u"vevu.findform.opts.grp", u"Options"},
      {u"vevu.fieldswithcontent.chk", u"Also consider fields that hold text"},
      {u"vevu.nameabove.chk", u"Take names only from the text above a field"},
      {u"vevu.findradio.chk", u"Identify radio button groups"},
      // FieldScout: page edges
      {u"vevu.cmd.document.detectScannedPages", u"Detect Page Edges"},
      {u"vevu.cmd.document.detectScannedPages.tip", u"Find the edges of scanned or photographed pages"},
      {u"vevu.detectscans.progress.title", u"Detecting Page Edges"},
      {u"vevu.detectscans.progress.text", u"Page "},
      {u"vevu.applydetectscans.progress.title", u"Applying Page Edges"},
      {u"vevu.applydetectscans.progress.text", u"Page "},
      {u"vevu.pagesedges.ibar.text", u"Page edges are marked. Correct them, then apply or remove them."},
      {u"vevu.cmd.apply.marked.edges", u"Apply Edges"},
      {u"vevu.cmd.apply.marked.edges.tip", u"Straighten and crop the marked pages to their edges"},
      {u"vevu.cmd.remove.marked.edges", u"Remove Edges"},
      {u"vevu.cmd.remove.marked.edges.tip", u"Remove the marked page edges"},
      {u"vevu.cmd.addnewquad", u"Add Page Edges"},
      {u"vevu.cmd.delete.selected.quad", u"Delete Selected Edges"},
      {u"vevu.cmd.reset.selected.quad", u"Reset Selected Edges"},
      {u"vevu.cmd.apply.allquads", u"Apply All Edges"},
      {u"vevu.cmd.delete.allquads", u"Delete All Edges"},
      {u"vevu.applyedges.err.content", u"Page %1 was left as it was: its content could not be read."},
      {u"vevu.applyedges.err.toolarge",
       u"Page %1 was left as it was: it is too large to rectify at %2 dpi (%3 x %4 pixels)."},
      {u"vevu.applyedges.err.render", u"Page %1 and the pages after it were left as they were: it could not be drawn."},
      {u"vevu.applyedges.err.memory", u"Page %1 was left as it was: there is not enough memory for its picture."},
      {u"vevu.applyedges.err.edges", u"Page %1 was left as it was: its marked edges do not enclose a sheet."},
      {u"vevu.applyedges.err.picture", u"Page %1 was left as it was: its picture could not be added to the document."},
      {u"vevu.applyedges.err.replace", u"Page %1 was left as it was: its new content was refused."},
      {u"vevu.applyedges.err.crop", u"Page %1 was straightened, but its crop box could not be set."},
      {u"vevu.applyedges.err.other", u"Page %1 was left as it was."},
      // FieldScout: capture
      {u"vevu.capture.dlg", u"Capture Document"},
      {u"vevu.oknext.btn", u"OK and Next"},
      {u"vevu.nocameras.lbl", u"No camera was found."},
      // FieldScout: logos
      {u"vevu.cmd.addLogoToDB", u"Add Logo"},
      {u"vevu.cmd.addLogoToDB.tip", u"Add the selected area to the logo database"},
      {u"vevu.cmd.manageLogoDB", u"Manage Logos"},
      {u"vevu.cmd.manageLogoDB.tip", u"Find logos and manage the logo database"},
      {u"vevu.cmd.logolist.add", u"Add"},
      {u"vevu.cmd.logolist.add.fromFile", u"From File..."},
      {u"vevu.cmd.logolist.add.fromCB", u"From Clipboard"},
      {u"vevu.cmd.logolist.add.fromSelection", u"From Selection"},
      {u"vevu.cmd.logolist.edit", u"Rename"},
      {u"vevu.cmd.logolist.remove", u"Remove"},
      {u"vevu.cmd.logolist.removeall", u"Remove All"},
      {u"vevu.cmd.logolist.selectall", u"Check All"},
      {u"vevu.cmd.logolist.unselectall", u"Uncheck All"},
      {u"vevu.nologos.msg", u"The logo database holds no logos."},
      {u"vevu.delete.alllogos.warn", u"Remove all logos from the database?"},
      {u"vevu.delete.logo.warn", u"Remove the selected logos from the database?"},
      {u"vevu.untitled.item", u"Untitled"},
      {u"vevu.logoinfo.lbl", u"Logo"},
      {u"vevu.logoinfo.title", u"Logo Information"},
      {u"vevu.openingdoc.tip", u"Opening the document..."},
      {u"vevu.invalidfile.msg", u"The file cannot be opened."},
      {u"vevu.nofiletopreview.tip", u"Choose a file to preview."},
      {u"vevu.previewdoc.grp", u"Preview"},
      {u"vevu.cannotAddLogo.msg", u"The logo could not be added."},
      {u"vevu.cannotAddLogoInvalidImage.msg", u"The logo could not be added: the image is not valid."},
      {u"vevu.logodb.damaged.msg",
       u"The logo database file \"%s\" is damaged. It was kept as it is; adding a logo starts a new database beside it."},
      {u"vevu.logodb.unreadable.msg", u"The logo database file \"%s\" cannot be read (%s)."},
      {u"vevu.logodb.notsaved.msg",
       u"The logo database file \"%s\" could not be saved (%s); the changes are kept for the next try."},
      {u"vevu.logodb.restarted.msg",
       u"The damaged logo database file \"%s\" was kept as \"%s\"; a new database was started."},
      // GridPress
      {u"GridPress.ProgressTitle", u"Importing a Table"},
      {u"GridPress.ProgressText", u"Reading %s"},
      {u"GridPress.FileFilter", u"Delimited text files"},
  };
  // The whole id is compared, with case: "btn.ok" is found, "btn.OK" and "btn" are not. The lookup
  // hashes the view itself, so it allocates no string, and the id need not end in a null
  // character. A tip has its own entry under an id ending in ".tip"; it is not derived from the
  // command's entry.
  auto it = kTexts.find(id);
  // nullptr tells the caller that there is no entry, which is not an error. LocalizedText then
  // hands out the id itself: "btn.cancel" gives "Cancel", while "btn.apply" has no entry here and
  // shows as "btn.apply". A new id without a text is thus visible in the interface instead of
  // failing.
  return it == kTexts.end() ? nullptr : it->second;
}

}  // namespace vl::editor
