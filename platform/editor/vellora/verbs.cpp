// The verb table.
#include "verbs.h"

#include <cstdio>

namespace vellora {

// Ties each command word to its usage text and to the function that runs it, and supplies two
// helpers declared for the rest of the program. A table entry is a name, one usage string and a
// function that takes the shared Options and returns the verb's exit code, so a new verb needs
// both an entry here and a function of that shape. ProgramFolder gives the plug-in folder when the
// options name none, and ParseRegion turns the textual page region into a page index and a
// rectangle.
const std::vector<Verb>& Verbs() {
  // Built on the first call and kept until the program ends, so callers may hold the reference and
  // the entries' pointers. Neighbouring string literals join into one usage string; a comma
  // between two of them would shift the entry's fields.
  static const std::vector<Verb> verbs = {
      {"plugins", "plugins [--plugin-dir DIR]   load every plug-in, list it and shut it down", RunPlugins},
      {"settings", "settings [--plugin-dir DIR] [KEY=VALUE ...]   set and print the plug-ins' settings", RunSettings},
      {"fields", "fields IN.pdf   list the form-field widgets of a PDF (page, type, name, rectangle)", RunFields},
      {"render", "render IN.pdf [--page N] [--dpi D] [--mode grey|rgb] [--rotate R] [--filter MASK] -o OUT.png   "
                 "render one page as FieldScout sees it", RunRender},
      {"import-table", "import-table INPUT... -o OUT.pdf [--preview OUT.png] [--set KEY=VALUE ...]   import delimited text as table pages "
                       "through GridPress's import command", RunImportTable},
      {"open", "open FILE -o OUT.pdf   open a file as the editor does (a PDF, or any file a plug-in's converter "
               "takes) and save it as PDF", RunOpen},
      {"ocr", "ocr IMAGE [--lang eng] [--dpi N] [--timeout S] [--push] [--json]   recognise a page image through PoolWorker "
              "and print its text (--json: its words with boxes)", RunOcr},
      {"langs", "langs [--push] [--data DIR]   list the OCR languages through PoolWorker (display, native name, code)",
       RunLangs},
      {"identify-fields", "identify-fields IN.pdf -o OUT.pdf [--pages RANGE] [--region PAGE:X0,Y0,X1,Y1] "
                          "[--set OPTION=VALUE ...]   find and create the form fields of a flat or scanned form",
       RunIdentifyFields},
      {"detect-forms", "detect-forms IN.pdf [--page N] [--no-radio] [-o OUT.png]   print the form elements PixelSift "
                       "finds on a page and draw them over its render", RunDetectForms},
      {"commands", "commands [--doc IN.pdf]   print each plug-in's menus, ribbon and context-menu items and the "
                   "state of every command it created; commands --exec ID [--exec ID | --view-steps STEPS ...] "
                   "[--doc IN.pdf] [--steps \"[@DIALOG] STEP; ...\" ...] [--region PAGE:X0,Y0,X1,Y1] [-o OUT.pdf]   "
                   "run FieldScout's commands as clicks would, dialogs answered from the steps, and print what each "
                   "did", RunCommands},
      {"view", "view IN.pdf [--page N] [--zoom PCT] [--rotate R] [--dpi D] [--tool page-edges] [--steps \"drag X,Y X,Y; key Delete\"] -o OUT.png   "
               "the pages view as a person sees it after the steps: page, tool overlay, information bar", RunView},
      {"detect-edges", "detect-edges IN.pdf [--pages RANGE]   find the scanned sheet's edges on each page and print "
                       "its marked quad in page coordinates", RunDetectEdges},
      {"apply-edges", "apply-edges IN.pdf -o OUT.pdf [--pages RANGE]   find each page's sheet and make the page "
                      "upright and cropped to it, its text kept over the picture", RunApplyEdges},
      {"plugin-data", "plugin-data export|import FOLDER [--plugin-dir DIR]   export the plug-ins' own data (FieldScout: "
                      "its logo database) into a folder, or import it from one", RunPluginData},
      {"logos", "logos list | add IMAGE [--name NAME] | add-from PDF --page N (--rect X0,Y0,X1,Y1 | --image K) [--name NAME] | "
                "rename ID NAME | remove ID | manage [--step STEP]... [--prompt NAME | --prompt-cancel]... "
                "[--confirm yes|no]...   list and change FieldScout's logo database (manage: in its manager "
                "dialog, e.g. --step rows:logos.lst=0 --step command:cmd.logolist.remove --confirm yes)",
       RunLogos},
      {"find-logos", "find-logos IN.pdf [--pages RANGE]   find the checked logos of the database on the pages and "
                     "print each with its page and outline in page coordinates", RunFindLogos},
      {"capture", "capture --camera file:DIR|file:VIDEO|NAME|N [--steps \"S;S...\"] -o OUT.pdf | capture --list   "
                  "capture a document with FieldScout's capture dialog (steps answer it; by default the detected "
                  "corners are taken) and save the rectified picture as a PDF page", RunCapture},
  };
  return verbs;
}

// Reads the link that Linux keeps to the running executable, so the result does not depend on the
// directory the program was started from.
std::filesystem::path ProgramFolder() {
  // With an error code the lookup reports failure instead of throwing, and the current directory
  // then stands in.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// "2:10,20,110,220" gives page 1 and the rectangle 10, 20, 110, 220. The outputs are written while
// parsing, so they mean something only when the result is true.
bool ParseRegion(const std::string& text, LONG& page, double rect[4]) {
  int p = 0;
  char tail = 0;
  // The five numbers must be all there is: a sixth conversion succeeds only when a character
  // follows the last number, so "1:0,0,5,5x" yields 6 and is refused, and a missing number yields
  // fewer than 5.
  if (std::sscanf(text.c_str(), "%d:%lf,%lf,%lf,%lf%c", &p, &rect[0], &rect[1], &rect[2], &rect[3], &tail) != 5)
    return false;
  page = p - 1;
  // Page 0 and a rectangle with equal or swapped edges are refused here, after page has already
  // been set.
  return p >= 1 && rect[2] > rect[0] && rect[3] > rect[1];
}

}  // namespace vellora
