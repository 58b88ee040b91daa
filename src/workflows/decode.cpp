#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "frame/files.h"
#include "frame/input.h"
#include "frame/process.h"
#include "frame/text.h"
#include "workflows/workflows.h"

namespace bw {

namespace {

// The recording-service account handed to the decoder. The password goes
// nowhere else: never printed, never written to the settings.
struct Account {
  std::string email;
  std::string password;
};

// The settings' account, with what they leave empty asked for this run only.
// Nothing when the input ends at a question.
std::optional<Account> account_for_this_run(const Config& config) {
  Account account{config.get_text("general", "email"), config.get_text("general", "password")};
  if (account.email.empty()) {
    const auto typed = input_line("OTR Emailadresse : ");
    if (!typed) return std::nullopt;
    account.email = *typed;
  }
  if (account.password.empty()) {
    const auto typed = input_password("OTR Passwort : ");
    if (!typed) return std::nullopt;
    account.password = *typed;
  }
  return account;
}

std::string decoded_name(const std::string& key) { return replace_every(key, ".otrkey", ""); }

// Keys of the download folder in byte order, without those whose decoded
// recording is already in the uncut folder.
std::vector<std::string> new_keys(const std::string& downloads, const std::string& uncut) {
  std::vector<std::string> keys;
  for (const auto& name : sorted_folder_names(downloads))
    if (name.ends_with(".otrkey") && !anything_at(join_path(uncut, decoded_name(name)))) keys.push_back(name);
  return keys;
}

// Runs the decoder on one key, sharing our terminal, and waits for it.
// Success is status 0 with the decoded recording where it was asked to be:
// deleting a key that left nothing behind would lose the recording.
bool decode_key(const std::string& decoder, const Account& account, const std::string& uncut,
                const std::string& key_path, const std::string& decoded_path) {
  const Result<int> status = run_inherit(
      {decoder, "-d", "-e", account.email, "-p", account.password, "-D", uncut, key_path});
  if (status && *status == 0 && is_regular_file(decoded_path)) return true;
  std::cout << "Fehler beim Dekodieren von " << key_path << std::endl;
  if (!status) std::cout << "Konnte den Dekoder " << decoder << " nicht starten: " << status.error << std::endl;
  return false;
}

bool is_yes(const std::optional<std::string>& answer) {
  return answer && (*answer == "j" || *answer == "J" || *answer == "y" || *answer == "Y");
}

void decode_new_keys(const Config& config, const Account& account, const std::string& downloads,
                     const std::string& uncut) {
  const bool delete_at_once = config.get_bool("general", "delete_otrkeys");
  const std::string decoder = config.get_program("decoder");
  const std::vector<std::string> keys = new_keys(downloads, uncut);
  if (keys.empty()) {
    std::cout << "Keine OTR-Keys gefunden" << std::endl;
    return;
  }

  std::vector<std::string> kept;
  for (const auto& key : keys) {
    const std::string decoded_path = join_path(uncut, decoded_name(key));
    // Two keys can share a decoded name ("a.otrkey", "a.otrkey.otrkey"): the
    // recording the first one made is no partial output of the second.
    if (anything_at(decoded_path)) continue;
    const std::string key_path = join_path(downloads, key);
    std::cout << key << std::endl;
    if (!decode_key(decoder, account, uncut, key_path, decoded_path)) {
      if (anything_at(decoded_path)) remove_file(decoded_path);
    } else if (delete_at_once) {
      remove_file(key_path);
    } else {
      kept.push_back(key_path);
    }
  }

  if (kept.empty()) return;
  if (is_yes(input_line("OTR-Keys löschen? (y,j) : ")))
    for (const auto& key_path : kept) remove_file(key_path);
}

}  // namespace

void decode(Config& config) {
  const std::optional<Account> account = account_for_this_run(config);
  const std::string downloads = config.get_text("general", "folder_new_otrkeys");
  const std::string uncut = config.get_text("general", "folder_uncut_avis");
  if (account && !account->email.empty() && !account->password.empty() && is_folder(downloads) && is_folder(uncut))
    decode_new_keys(config, *account, downloads, uncut);
  else
    std::cout << "Fehler: Konnte nichts dekodieren." << std::endl;
  std::cout << std::endl;
}

}  // namespace bw
