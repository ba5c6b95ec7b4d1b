#include "runend/messages.hpp"

namespace talquin {
namespace {

struct MessageRow {
  MessageNumber number;
  std::string_view text;
};

// Code page 437 bytes: 84h a-umlaut, 94h o-umlaut, 81h u-umlaut, 9Ah U-umlaut.
// The literals are split after each \x escape so that a following letter
// cannot be read as one more hex digit.
// One message a row, its split literals together; clang-format leaves it so.
// clang-format off
constexpr MessageRow message_table[] = {
    {0x1005, "Unzul\x84" "ssiger Funktionsaufruf"},
    {0x1006, "\x9A" "berlauf"},
    {0x1007, "Speicherkapazit\x84" "t reicht nicht aus"},
    {0x100E, "Platz f\x81" "r Zeichenkette nicht ausreichend"},
    {0x1018, "Laufzeitfehler am Ger\x84" "t"},
    {0x1019, "Ger\x84" "tefehler"},
    {0x101B, "Papier zu Ende"},
    {0x1034, "Falscher Dateiname oder Dateinummer"},
    {0x1035, "Datei nicht gefunden"},
    {0x1036, "Falscher Dateimodus"},
    {0x1037, "Datei bereits ge\x94" "ffnet"},
    {0x1039, "Ger\x84" "te-E/A-Fehler"},
    {0x103D, "Diskette/Festplatte voll"},
    {0x103E, "Eingabe nach Dateiende"},
    {0x1043, "Zu viele Dateien"},
    {0x1044, "Ger\x84" "t nicht verf\x81" "gbar"},
    {0x1046, "Zugriff nicht gestattet"},
    {0x1047, "Diskette nicht bereit"},
    {0x1048, "Datentr\x84" "gerfehler"},
    {0x104B, "Pfad-/Datei-Zugriffsfehler"},
    {0x104C, "Pfad nicht gefunden"},
    {0x10FF, "Fehler kann nicht ausgegeben werden"},
    {0x8007, "Beliebige Taste zum Fortsetzen dr\x81" "cken"},
    {0x8008, " in "},
    {0x800A, "Zeile "},
    {0x800B, "Modul "},
    {0x800C, " an Adresse "},
    {0x800D, "*Unterbrochen*"},
    {0x9006, "STOP"},
    {0x9400, "Keine Zeilennummer in "},
    {0x9800, "DOS 2.10 oder h\x94" "here Version erforderlich"},
    {0x9802, "Speicherkapazit\x84" "t reicht nicht aus"},
};
// clang-format on

std::string_view find_row(MessageNumber number) {
  for (const MessageRow& row : message_table) {
    if (row.number == number) return row.text;
  }
  return {};
}

}  // namespace

std::string_view message_text(MessageNumber number) {
  if (number < 0x100) number = static_cast<MessageNumber>(0x1000 + number);
  std::string_view text = find_row(number);
  return text.data() ? text : find_row(unprintable_error_message);
}

}  // namespace talquin
