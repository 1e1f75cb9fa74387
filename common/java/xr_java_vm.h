// Starting the VM with the add-ons in the application, and ending it.
#pragma once

#include <string>
#include <vector>

class XrJava;

// The class path text: the archives of the share folder (names holding
// ".jar", or else ".zip"), then the ".jar" files of "extensions/addons/"
// under the card root ("/media/mmcN/map/"; none when empty) but those
// named in left_out, each followed by ':'. Names are taken in sorted order.
std::string xr_java_class_path(const std::string& share_dir, const std::string& card_root,
                               const std::vector<std::string>& left_out = {});

// The add-on archives of that class path (the ".jar" files of
// "extensions/addons/" under the card root) that cannot be read as ZIP
// archives (damaged, cut short or unreadable), or a member of which does
// not read whole: its data fails its CRC or inflates to other than its
// size. Their file names, sorted. The members' data is checked up to
// 16 MB an archive (a member the class loader would not read, over its
// bound, is not); what lies past that the loader checks as it reads it.
std::vector<std::string> xr_java_damaged_addons(const std::string& card_root);

// Creates the VM with the context as user data, defines the built-in
// classes with their natives bound (the application's and UI classes each
// by its registration function, in order, with its record of the fields its
// natives use), and starts Navigator.main on the main
// thread (it runs later, in time slices on the main loop). Start-up failures
// end the process with a message, as the application requires.
bool xr_java_start(XrJava& java, const std::string& class_path);

// Frees what the bindings made for Java objects that are still alive (map
// objects no layer holds, image-layer listeners, dialogs with their parts,
// HTTP contexts, property bags, channel references): their finalisers never
// run once the VM goes. Call before destroying the VM.
void xr_java_release_natives();

// Stops the time slices, releases the natives and destroys the VM (at exit).
void xr_java_shutdown(XrJava& java);
