// The game list that ships with the program; a signed download can replace it.
#include "catalog/builtin.hpp"

namespace catalog {

// The view points at a string literal, which lives as long as the program, so callers may keep it
// without copying. The raw literal ends only at its own closing delimiter, so quotes and brackets
// inside need no escapes. Entries are sorted by name regardless of case, and each id is unique and
// equal to the name. A host is not unique: the first two entries share one and differ by port,
// 3000 and 3200. An unknown website is an empty string, not a missing key. JSON allows no comma
// after the last entry, which matters when adding one at the end.
std::string_view builtin_text() {
  return R"json([
 {
  "id": "3Kingdoms",
  "name": "3Kingdoms",
  "host": "3k.org",
  "port": 3000,
  "website": "https://3k.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "3Scapes",
  "name": "3Scapes",
  "host": "3k.org",
  "port": 3200,
  "website": "https://3k.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Aardwolf",
  "name": "Aardwolf",
  "host": "aardmud.org",
  "port": 23,
  "website": "https://www.aardwolf.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Achaea",
  "name": "Achaea",
  "host": "achaea.com",
  "port": 23,
  "website": "https://www.achaea.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Aetolia",
  "name": "Aetolia",
  "host": "aetolia.com",
  "port": 23,
  "website": "https://www.aetolia.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Alter Aeon",
  "name": "Alter Aeon",
  "host": "alteraeon.com",
  "port": 3000,
  "website": "https://www.alteraeon.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Ancient Anguish",
  "name": "Ancient Anguish",
  "host": "ancient.anguish.org",
  "port": 2222,
  "website": "https://www.anguish.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Ateraan",
  "name": "Ateraan",
  "host": "ateraan.com",
  "port": 4002,
  "website": "https://www.ateraan.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Avalon",
  "name": "Avalon",
  "host": "avalon-rpg.com",
  "port": 23,
  "website": "https://www.avalon-rpg.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Avatar",
  "name": "Avatar",
  "host": "avatar.outland.org",
  "port": 3000,
  "website": "https://www.outland.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "BatMUD",
  "name": "BatMUD",
  "host": "batmud.bat.org",
  "port": 23,
  "website": "https://www.bat.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Carrion Fields",
  "name": "Carrion Fields",
  "host": "carrionfields.net",
  "port": 4449,
  "website": "https://www.carrionfields.net",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Dark and Shattered Lands",
  "name": "Dark and Shattered Lands",
  "host": "dsl-mud.org",
  "port": 4000,
  "website": "https://www.dsl-mud.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "DartMUD",
  "name": "DartMUD",
  "host": "dartmud.com",
  "port": 2525,
  "website": "https://www.dartmud.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Discworld",
  "name": "Discworld",
  "host": "discworld.starturtle.net",
  "port": 4242,
  "website": "https://discworld.starturtle.net",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Duris",
  "name": "Duris",
  "host": "mud.durismud.com",
  "port": 7777,
  "website": "https://www.durismud.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Genesis",
  "name": "Genesis",
  "host": "mud.genesismud.org",
  "port": 3011,
  "website": "https://www.genesismud.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "God Wars II",
  "name": "God Wars II",
  "host": "godwars2.org",
  "port": 3000,
  "website": "https://www.godwars2.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Imperian",
  "name": "Imperian",
  "host": "imperian.com",
  "port": 23,
  "website": "https://www.imperian.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Kallisti",
  "name": "Kallisti",
  "host": "kallistimud.com",
  "port": 4000,
  "website": "https://www.kallistimud.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "LambdaMOO",
  "name": "LambdaMOO",
  "host": "lambda.moo.mud.org",
  "port": 8888,
  "website": "",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "LegendMUD",
  "name": "LegendMUD",
  "host": "mud.legendmud.org",
  "port": 9999,
  "website": "https://www.legendmud.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Lost Souls",
  "name": "Lost Souls",
  "host": "lostsouls.org",
  "port": 23,
  "website": "https://www.lostsouls.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Lusternia",
  "name": "Lusternia",
  "host": "lusternia.com",
  "port": 23,
  "website": "https://www.lusternia.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Materia Magica",
  "name": "Materia Magica",
  "host": "materiamagica.com",
  "port": 23,
  "website": "https://www.materiamagica.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Medievia",
  "name": "Medievia",
  "host": "medievia.com",
  "port": 4000,
  "website": "https://www.medievia.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "MUME",
  "name": "MUME",
  "host": "mume.org",
  "port": 4242,
  "website": "https://mume.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "NannyMUD",
  "name": "NannyMUD",
  "host": "mud.lysator.liu.se",
  "port": 2000,
  "website": "",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Nodeka",
  "name": "Nodeka",
  "host": "nodeka.com",
  "port": 23,
  "website": "https://www.nodeka.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Realms of Despair",
  "name": "Realms of Despair",
  "host": "realmsofdespair.com",
  "port": 4000,
  "website": "https://www.realmsofdespair.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Sindome",
  "name": "Sindome",
  "host": "moo.sindome.org",
  "port": 5555,
  "website": "https://www.sindome.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "SlothMUD",
  "name": "SlothMUD",
  "host": "slothmud.org",
  "port": 6101,
  "website": "https://www.slothmud.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "StickMUD",
  "name": "StickMUD",
  "host": "stickmud.com",
  "port": 7680,
  "website": "https://www.stickmud.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "The Two Towers",
  "name": "The Two Towers",
  "host": "t2tmud.org",
  "port": 9999,
  "website": "https://www.t2tmud.org",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Threshold",
  "name": "Threshold",
  "host": "thresholdrpg.com",
  "port": 3333,
  "website": "https://www.thresholdrpg.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "TorilMUD",
  "name": "TorilMUD",
  "host": "torilmud.com",
  "port": 9999,
  "website": "https://www.torilmud.com",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Tsunami",
  "name": "Tsunami",
  "host": "tsunami.thebigwave.net",
  "port": 23,
  "website": "https://www.thebigwave.net",
  "status": "connected",
  "tmc": ""
 },
 {
  "id": "Wheel of Time",
  "name": "Wheel of Time",
  "host": "wotmud.org",
  "port": 2222,
  "website": "https://www.wotmud.org",
  "status": "connected",
  "tmc": ""
 }
])json";
}

}  // namespace catalog
