#include "app/menu.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatch.h"
#include "frame/input.h"

namespace bw {

namespace {

std::string page() {
  return "bramwelder Version 1.2.1 - Kommandos:\n"
         "a: Alles: Dekodieren und Schneiden\n"
         "d: Dekodieren von OTR-Keys\n"
         "v: Vorschau der Schnittstellen\n"
         "V: Vorschau mit manueller Auswahl\n"
         "c: Schneiden mit vorhandenen Schnittlisten\n"
         "C: Schneiden mit manueller Auswahl\n"
         "s: Suche Cutlists auf " + default_cutlist_server_host() + "\n"
         "k: Konvertiere Dateien in das MKV-Format\n"
         "l: Lösche alle Dateien im Trash-Verzeichnis\n"
         "w: Erzeuge Web-GUI\n"
         "e: Alle Einstellungen durchlaufen und setzen\n"
         "1: Einstellungen Pfade    2: Einstellungen OTR\n"
         "3: Einstellungen Cutlist  4: Einstellungen Optionen\n"
         "5: Einstellungen Threads  6: Einstellungen Web-GUI\n"
         "q: Programm beenden\n"
         "\n";
}

// Each letter runs the steps of a command of the command line, with no options.
const std::vector<std::pair<std::string, std::vector<std::string>>>& letter_commands() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table{
      {"a", {}},                 {"d", {"decode"}},        {"v", {"preview"}},
      {"V", {"previewsel"}},     {"c", {"cut"}},           {"C", {"cutsel"}},
      {"k", {"convert"}},        {"l", {"clean"}},         {"w", {"creategui"}},
      {"e", {"init"}},           {"1", {"init", "paths"}}, {"2", {"init", "otr"}},
      {"3", {"init", "cutlist"}}, {"4", {"init", "options"}}, {"5", {"init", "threads"}},
      {"6", {"init", "webgui"}},
  };
  return table;
}

// Runs the steps of one answer; any other answer runs nothing.
void run_letter(Config& config, const Commands& commands, const std::string& sel) {
  if (sel == "s") {
    // Unlike the command "search", the menu also opens the page in a browser.
    commands.copycutlists(config);
    commands.search(config, true);
    return;
  }
  for (const auto& [letter, words] : letter_commands()) {
    if (letter == sel) {
      dispatch(config, CommandLine{{}, words}, commands);
      return;
    }
  }
}

}  // namespace

void menu(Config& config, const Commands& commands) {
  while (true) {
    std::cout << page();
    const auto sel = input_line("Eingabe: ");
    // The end of standard input ends the menu like "q" instead of showing the page forever.
    if (!sel || *sel == "q") return;
    run_letter(config, commands, *sel);
  }
}

}  // namespace bw
