#include "app/ScreenPictures.h"

#include <algorithm>
#include <map>

#include "engine/armature/Armature.h"
#include "engine/asset/FileUtils.h"
#include "engine/asset/TextureCache.h"
#include "engine/json/Json.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "games/GameScene1.h"
#include "promo/AppList.h"

using namespace engine;

namespace screenpictures {

namespace {

struct Screen {
    const char* name;
    const char* layout;                 // null: none
    std::vector<const char*> pictures;  // taken by the screen's code, besides its layout
};

const std::vector<Screen>& screens() {
    static const std::vector<Screen> table = {
        {"HomeLayer",
         "solarsystem/solarsystem_bt.json",
         {"comm/exit.qtex", "comm/exit2.qtex", "comm/musicOn.qtex", "comm/musicOff.qtex"}},
        {"GameThemeLayer", "solarsystem/solarsystem_gamegk.json", {"comm/menu_down1.qtex"}},
        {"GkLayer", "solarsystem/solarsystem_gk.json", {"comm/menu_down1.qtex"}},
        {"GameMoon",
         "solarsystem/solarsystem_game2.json",
         {"picOrbs/plist/plistorbs.qtex", "picOrbs/ani/astronaut/astronaut0.qtex", "comm/menu_down1.qtex",
          "comm/musicOn.qtex", "comm/musicOff.qtex"}},
        {"GameAstronaut",
         "solarsystem/solarsystem_game1.json",
         {"picOrbs/plist/plistorbs.qtex", "picOrbs/ani/astronaut/astronaut0.qtex", "picOrbs/game1_bg.qjpg",
          "picOrbs/ui-heart1.qtex", "picOrbs/ui-heart2.qtex", "comm/menu_down1.qtex", "comm/musicOn.qtex",
          "comm/musicOff.qtex"}},
        {"GameOverLayer",
         "solarsystem/solarsystem_win.json",
         {"picOrbs/win/win_icon1.qtex", "picOrbs/win/win_icon2.qtex", "picOrbs/win/win_icon3.qtex"}},
        {"GameScene1", nullptr, {"picOrbs/plist/plistorbs.qtex", "picOrbs/sjan0.qtex", "comm/menu_down1.qtex"}},
        // The more-games panel over the home screen, first tab (its icons are added below).
        {"UIDating",
         "gmore/dt1.json",
         {"gmore/dt/bg.qjpg", "gmore/dt/button1_2.qtex", "gmore/dt/button2_1.qtex", "gmore/dt/button3.qtex"}},
    };
    return table;
}

// Every string of the layout naming a picture file.
void collectPictures(const nlohmann::json& v, std::vector<std::string>& out) {
    // A range-for over a JSON object visits its values, not its keys, so a picture name is found
    // at any depth but not where it serves as a key.
    if (v.is_object() || v.is_array()) {
        for (const auto& item : v) collectPictures(item, out);
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        auto ends = [&](const char* e) {
            const size_t n = std::char_traits<char>::length(e);
            // The strict comparison refuses a string that is nothing but an extension, and keeps
            // the subtraction from wrapping on shorter ones: "a.png" is compared from index 1,
            // ".png" not at all.
            return s.size() > n && s.compare(s.size() - n, n, e) == 0;
        };
        if (ends(".qtex") || ends(".qjpg") || ends(".png") || ends(".jpg")) out.push_back(s);
    }
}

const std::vector<std::string>& layoutPictures(const std::string& layout) {
    static std::map<std::string, std::vector<std::string>> read;
    auto it = read.find(layout);
    if (it != read.end()) return it->second;
    // The entry is made before the file is read, so a layout that is missing or does not parse
    // stays cached as an empty list and is not tried again. References into a std::map survive
    // later insertions, so the returned one stays valid.
    std::vector<std::string>& out = read[layout];
    bool ok = false;
    const std::string text = FileUtils::getStringFromFile(layout, &ok);
    if (!ok) return out;  // the screen reports a missing layout itself
    if (std::optional<nlohmann::json> doc = json::parse(text, layout)) collectPictures(*doc, out);
    return out;
}

// Keeps order and the first occurrence. The search covers `to` as it grows, so repeats inside
// `more` are dropped too.
void addUnique(std::vector<std::string>& to, const std::vector<std::string>& more) {
    for (const std::string& p : more)
        if (std::find(to.begin(), to.end(), p) == to.end()) to.push_back(p);
}

}  // namespace

std::vector<std::string> picturesOf(const std::string& screen, int level) {
    std::vector<std::string> out;
    for (const Screen& s : screens()) {
        if (screen != s.name) continue;
        if (s.layout) addUnique(out, layoutPictures(s.layout));
        for (const char* p : s.pictures) addUnique(out, {p});
    }
    if (screen == "UIDating")
        for (const char* icon : promo::kFirstTabIcons) addUnique(out, {std::string("gmore/dt/") + icon + ".qjpg"});
    if (screen == "GameScene1" && level >= 1 && level <= 8) {
        const std::string n = std::to_string(level);
        const std::string sheet = "picOrbs/ani/solarsystemyx" + n + "/solarsystemyx" + n;
        addUnique(out, {sheet + "0.qtex", sheet + "1.qtex"});
    }
    return out;
}

std::vector<std::string> followersOf(Scene* running) {
    if (!running) return {};
    const std::string screen = running->firstLayerName();
    std::vector<std::string> out;
    auto add = [&](const std::string& s, int level = 0) { addUnique(out, picturesOf(s, level)); };
    if (screen == "HomeLayer") {
        add("GameThemeLayer");
        add("GkLayer");
        add("UIDating");
    } else if (screen == "GameThemeLayer") {
        add("HomeLayer");
        add("GameMoon");
        add("GameAstronaut");
    } else if (screen == "GkLayer") {
        add("HomeLayer");
        // The eight levels are one tap away each and their sheets are the largest pictures: a
        // level's sheet starts decoding when a finger goes down on its card (GkLayer).
    } else if (screen == "GameMoon" || screen == "GameAstronaut") {
        add("GameOverLayer");
        add("GameThemeLayer");
        add(screen);  // play again
    } else if (screen == "GameScene1") {
        // Stays 0 when no child is a GameScene1. The neighbours below are then 1 and -1, and -1
        // adds no sheet because picturesOf checks the range.
        int level = 0;
        for (Node* child : running->getChildren())
            if (auto* viewer = dynamic_cast<GameScene1*>(child)) level = viewer->level;
        add("GkLayer");
        // The levels form a ring: from 8 the neighbours are 1 and 7, from 1 they are 2 and 8.
        add("GameScene1", level == 8 ? 1 : level + 1);
        add("GameScene1", level == 1 ? 8 : level - 1);
    }
    return out;
}

void expect(const std::string& screen, int level) {
    TextureCache::getInstance()->prefetchMore(picturesOf(screen, level));
    // A level's animation: its export is read and parsed on a worker as well (GameData::
    // initArmatByPos takes the result).
    if (screen == "GameScene1" && level >= 1 && level <= 8) {
        const std::string n = std::to_string(level);
        armature::ArmatureDataManager::getInstance()->prefetchExport("picOrbs/ani/solarsystemyx" + n +
                                                                     "/solarsystemyx" + n + ".ExportJson");
    }
}

void install() {
    Director::getInstance()->setSceneSettledObserver(
        [](Scene* running) { TextureCache::getInstance()->prefetch(followersOf(running)); });
}

}  // namespace screenpictures
