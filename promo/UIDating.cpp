#include "promo/UIDating.h"

#include <cstdio>

#include "engine/action/Action.h"
#include "engine/base/Log.h"
#include "engine/event/EventDispatcher.h"
#include "engine/net/HttpClient.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "host/HostBridge.h"
#include "promo/DtModel.h"
#include "promo/ParentalGate.h"

#ifndef SOLAR_PROMO_BASE
// A build may define its own value. It becomes the initial base without passing through
// isServerBase, so it has to keep the same form and length by itself.
#define SOLAR_PROMO_BASE "https://promo.example.invalid/"
#endif

using namespace engine;
using engine::network::HttpClient;
using engine::network::HttpRequest;
using engine::network::HttpResponse;

namespace {

constexpr const char* kClass = "UIDating";
// The icon grid in the panel picture's coordinates: the eight shown entries in two rows of four,
// centred on the picture (1400 wide), inside the card's frame on every view from 720 wide on.
constexpr int kColumns = 4;
constexpr float kGridCentreX = 700;
constexpr float kColumnStep = 150;
constexpr float kFirstRowY = 320;
constexpr float kRowStep = 170;

// Constructed on first use, so it is ready whatever the order in which other static objects are
// initialised.
std::string& baseAddress() {
    static std::string base = SOLAR_PROMO_BASE;
    return base;
}

std::vector<MAppmodel>& heldApps() {
    static std::vector<MAppmodel> apps;
    return apps;
}

template <class T>
T* panelChild(Node* parent, int tag, const char* layout) {
    // A null parent gives null without a log line, so after a failed layout the lookups below it
    // fall through quietly. A missing child and a child of another type both end in the logged
    // null.
    if (parent == nullptr) return nullptr;
    T* w = dynamic_cast<T*>(parent->getChildByTag(tag));
    if (w == nullptr) log("%s: layout %s has no widget of the expected kind with tag %d", kClass, layout, tag);
    return w;
}

}  // namespace

// ---- process-wide ----

bool UIDating::isServerBase(const std::string& base) {
    constexpr std::string_view scheme = "https://";
    // The lower limit of 10 leaves room for the 8 characters of the scheme, one host character and
    // the closing slash.
    if (base.size() > kMaxServerBase || base.size() < scheme.size() + 2) return false;
    if (base.compare(0, scheme.size(), scheme) != 0 || base.back() != '/') return false;
    // An origin: a host (and port) only, no path, query, user or spaces.
    for (size_t i = scheme.size(); i + 1 < base.size(); ++i) {
        // The loop stops before the last character, so the closing slash is not taken for a path.
        // The unsigned value puts bytes of 0x80 and above over the upper limit, which rejects
        // non-ASCII text.
        const unsigned char c = static_cast<unsigned char>(base[i]);
        if (c <= 0x20 || c >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    }
    return true;
}

bool UIDating::setServerBase(const std::string& base) {
    if (!isServerBase(base)) {
        log("UIDating: server base \"%s\" is not an https origin followed by \"/\"; kept %s", base.c_str(),
            baseAddress().c_str());
        return false;
    }
    baseAddress() = base;
    return true;
}

const std::string& UIDating::serverBase() { return baseAddress(); }

const std::vector<MAppmodel>& UIDating::netApps() { return heldApps(); }

void UIDating::clearNetApps() { heldApps().clear(); }

// ---- panel ----

UIDating::UIDating() {
    // The built-in table holds both tabs one after the other: the first kEntries names go to the
    // first tab, the next kEntries to the second.
    for (int j = 0; j < promo::kEntries; ++j) {
        pkgListA[size_t(j)] = promo::kBuiltInPackages[size_t(j)];
        pkgListB[size_t(j)] = promo::kBuiltInPackages[size_t(j + promo::kEntries)];
    }
}

UIDating::~UIDating() = default;

void UIDating::PopDating(Scene* scene, int mode) {
    if (scene == nullptr) {
        log("UIDating::PopDating: no scene");
        return;
    }
    if (UIDating* panel = UIDating::create(mode)) scene->addChild(panel, 110);
}

UIDating* UIDating::create(int mode) {
    return createWith(new UIDating(), [mode](UIDating* d) { return d->init(mode); });
}

bool UIDating::init(int m) {
    if (!Layer::init()) return false;
    mode = m;
    listenForKeyReleases();

    const char* layout = mode == 0 ? "gmore/dt1.json" : "gmore/dt2.json";
    ui::Widget* root = ui::LayoutReader::widgetFromJsonFile(layout);
    if (root == nullptr) {
        log("%s: layout %s could not be loaded", kClass, layout);
    } else {
        addChild(root);
        layoutRoot = root;
        layoutForView();
    }
    auto* panel = panelChild<ui::ImageView>(root, 10, layout);
    if (panel != nullptr) panel->loadTexture("gmore/dt/bg.qjpg");

    auto handler = [this](Ref* sender, ui::TouchEventType type) { BtnClickCallBack(sender, type); };
    struct Bar {
        int tag;
        const char* first;
        const char* second;
    };
    const Bar bars[] = {
        {11, "gmore/dt/button1_2.qtex", "gmore/dt/button1_1.qtex"},
        {12, "gmore/dt/button2_1.qtex", "gmore/dt/button2_2.qtex"},
        {13, "gmore/dt/button3.qtex", "gmore/dt/button3.qtex"},
    };
    for (const Bar& b : bars) {
        auto* button = panelChild<ui::Button>(panel, b.tag, layout);
        if (button == nullptr) continue;
        button->addTouchEventListener(handler);
        button->loadTextureNormal(mode == 0 ? b.first : b.second);
    }

    const auto& icons = mode == 0 ? promo::yx : promo::xx;
    for (int j = 0; j < promo::kEntries; ++j) {
        auto* button = panelChild<ui::Button>(panel, 21 + j, layout);
        if (button == nullptr) continue;
        button->addTouchEventListener(handler);
        char path[100];
        std::snprintf(path, sizeof path, "gmore/dt/%s.qjpg", icons[size_t(j)]);
        button->loadTextureNormal(path);
        // Practically invisible but still touchable: the icon above it is what shows.
        button->setOpacity(1);
        DtModel* icon = DtModel::create(path);
        appPics[size_t(j)] = icon;
        if (icon != nullptr) {
            icon->localPicPath = path;
            // Whatever size a server's picture has, it fills its button's slot and no more.
            icon->setSlot(button->getContentSize());
            icon->setPosition(button->getPosition());
            button->getParent()->addChild(icon, 100 - j);
        }
        button->setLocalZOrder(50 - j);
        if (j == 6 || j == 7) {
            button->setVisible(false);
            if (icon != nullptr) icon->setVisible(false);
        }
        if (j == 0 && icon != nullptr) DoScale(icon, 1.05f);
    }

    showOrHideAd(false);
    loadNetApp();
    return true;
}

void UIDating::layoutForView() {
    if (layoutRoot == nullptr) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    ui::placeForView(layoutRoot, visible.width);
    AddNodeX(layoutRoot, 0.5f);
    Node* panel = layoutRoot->getChildByTag(10);
    if (panel == nullptr) return;
    // The shown entries (6 and 7 are hidden) close up in rows of four, centred on the panel, so
    // that no hole opens in the middle of a row; each icon sits on its button.
    int shown = 0;
    for (int j = 0; j < promo::kEntries; ++j) {
        Node* button = panel->getChildByTag(21 + j);
        if (button == nullptr || j == 6 || j == 7) continue;
        const int col = shown % kColumns, row = shown / kColumns;
        button->setPosition(Vec2(kGridCentreX + (float(col) - (kColumns - 1) / 2.0f) * kColumnStep,
                                 kFirstRowY - float(row) * kRowStep));
        if (DtModel* icon = appPics[size_t(j)]) icon->setPosition(button->getPosition());
        ++shown;
    }
}

void UIDating::onVisibleSizeChanged(const Size& size) {
    Layer::onVisibleSizeChanged(size);
    layoutForView();
}

void UIDating::loadNetApp() {
    log("loadNetApp...");
    netAppCount = int(heldApps().size());
    log("loadNetApp.totalsize:%i", netAppCount);
    if (netAppCount > 0) {
        BindData();
        return;
    }
    log("loadNetApp.totalsize2:%i", netAppCount);
    log("loadNetApp...request from server!");
    log("loadNetApp.request  server=%s", serverBase().c_str());
    // The size matches kMaxServerBase: a base of 347 characters, the 52 characters of the fixed
    // text and the terminating zero make exactly 400. A longer query needs a larger buffer or a
    // smaller limit.
    char url[400];
    std::snprintf(url, sizeof url, "%s/mogame_do.jsp?Action=getMore&ArgLen=2&Arg2=0&Arg1=0", serverBase().c_str());
    log("loadNetApp...set url ok");
    log("loadNetApp...surl=%s", url);
    HttpRequest* request = HttpRequest::create();
    request->setUrl(url);
    request->setRequestType(HttpRequest::Type::GET);
    request->setTag("getHttp_handshake");
    // The reply may come after the panel was closed, so getNetAppResponse checks isRunning before
    // it touches the icons.
    request->setResponseCallback(this, [this](HttpClient* c, HttpResponse* r) { getNetAppResponse(c, r); });
    HttpClient::getInstance()->send(request);
    log("loadNetApp...end");
}

void UIDating::getNetAppResponse(HttpClient* client, HttpResponse* response) {
    (void)client;
    if (response == nullptr) return;
    // The reply is a plain byte vector without a terminating zero, so it is copied into a string
    // before it is logged and parsed.
    const std::vector<char>& data = *response->getResponseData();
    const std::string body(data.begin(), data.end());
    log("return ret = %s", body.c_str());
    // An error page is no list, whatever it holds.
    if (!response->isSucceed()) {
        log("UIDating: the app list request failed: %s", response->getErrorBuffer().c_str());
        log("----- -getNetAppResponse data isnull return!");
        return;
    }
    promo::AppListReply reply = promo::parseAppList(body);
    // A reply that is too short changes neither the held list nor the panel. One that is long
    // enough but has no list keeps the held list, and a running panel then binds whatever is held.
    if (reply.tooShort) return;
    if (reply.hasList) heldApps() = std::move(reply.apps);
    log("-------   getNetAppResponse end");
    // A closed panel is gone for the player: the list waits for the next one.
    if (!isRunning()) return;
    BindData();
}

void UIDating::BindData() {
    // A later app for an entry overrides an earlier one: only the last one of each entry is bound,
    // so a panel fetches at most one icon per entry, however long the list.
    std::array<const MAppmodel*, promo::kEntries> bound{};
    for (const promo::AppSlot& slot : promo::appSlots(heldApps(), mode)) bound[size_t(slot.entry)] = slot.app;
    for (size_t entry = 0; entry < bound.size(); ++entry) {
        const MAppmodel* app = bound[entry];
        if (app == nullptr) continue;
        if (DtModel* icon = appPics[entry]) icon->initNetPic(app->iconurl.c_str());
        (mode > 0 ? pkgListB : pkgListA)[entry] = app->packagename;
    }
}

void UIDating::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type != ui::TouchEventType::ENDED) return;
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr) return;
    const int tag = button->getTag();
    log("UIDating>>>>>>>>>>>>>>>>>> click");
    if (tag == 13) {
        goHome();
    } else if (tag == 11 || tag == 12) {
        const int wanted = tag % 11;
        if (wanted == mode) return;
        RefPtr<UIDating> hold(this);
        PopDating(Director::getInstance()->getRunningScene(), wanted);
        removeFromParentAndCleanup(true);
    } else if (tag >= 21 && tag <= 30) {
        const size_t entry = size_t(tag - 21);
        if (DtModel* icon = appPics[entry]) {
            icon->stopAllActions();
            icon->setScale(1.0f);
            DoScaleQuck(icon, 1.1f);
        }
        const std::string package = (mode > 0 ? pkgListB : pkgListA)[entry];
        ParentalGate::guard([package] { showApp(package.c_str()); });
    }
}

void UIDating::goHome() {
    showOrHideAd(true);
    // Both the close button and the back key end here, in the middle of an event sent to this
    // panel, so it is held until the removal is complete.
    RefPtr<UIDating> hold(this);
    removeFromParentAndCleanup(true);
}

void UIDating::onKeyReleased(int keyCode) {
    if (keyCode != KeyCode::kBack) return;
    goHome();
}

void UIDating::showApp(const char* packageName) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty name.
    const std::string package = packageName ? packageName : "";
    log("UIDating::showAd :%s", package.c_str());
    log("UIDating::showApp android ");
    host::showApp(package);
}

void UIDating::showOrHideAd(bool show) {
    log("CommonUtils::showOrHideAd ");
    log("CommonUtils::showOrHideAd ");
    host::showOrHideAd(show ? 1002 : 1001);
}

// Moves a node laid out for a width of 960 by a share of the extra width. With a visible width of
// 1136 and a factor of 0.5 it moves 88 to the right, which keeps a centred layout centred.
void UIDating::AddNodeX(Node* node, float factor) {
    if (node == nullptr) return;
    const float w = Director::getInstance()->getVisibleSize().width;
    node->setPositionX(node->getPositionX() + (w - 960) * factor);
}

void UIDating::DoScale(Node* node, float factor) {
    if (node == nullptr) return;
    const float s = node->getScale();
    node->runAction(
        RepeatForever::create(Sequence::create({ScaleTo::create(0.9f, s * factor), ScaleTo::create(0.9f, s)})));
}

// One quick pulse of 0.4 seconds that ends at the scale the node had when called.
void UIDating::DoScaleQuck(Node* node, float factor) {
    if (node == nullptr) return;
    const float s = node->getScale();
    node->runAction(Sequence::create({ScaleTo::create(0.2f, s * factor), ScaleTo::create(0.2f, s)}));
}
