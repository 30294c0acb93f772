#pragma once
// The more-games panel: a full-screen layer over the running scene with two tabs of ten app icons.
// Tapping an icon asks the host to present that app by its package identifier.
//
// A panel first shows the built-in set (local icons, built-in identifiers), then applies the app
// list of the promotion server. The list is fetched once per process, by the first panel that finds
// none held, and kept until the process ends; every later panel binds from memory. A reply that
// arrives after its panel was closed is still kept, and the closed panel is not touched.
//
// The panel opens in the tab of its mode (0 first, 1 second); switching tabs replaces it with a
// new panel. The close button and the back key close it and tell the host to show its
// advertising again. Main thread only.
#include <array>
#include <string>
#include <vector>

#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"
#include "promo/AppList.h"

class DtModel;

namespace engine::network {
class HttpClient;
class HttpResponse;
}  // namespace engine::network

class UIDating : public engine::Layer {
public:
    // Adds a new panel of `mode` to `scene` at z-order 110.
    static void PopDating(engine::Scene* scene, int mode);
    static UIDating* create(int mode);
    ~UIDating() override;
    std::string typeName() const override { return "UIDating"; }

    using engine::Layer::init;
    bool init(int mode);
    // Binds the held list, or asks the server for it when none is held.
    void loadNetApp();
    void getNetAppResponse(engine::network::HttpClient* client, engine::network::HttpResponse* response);
    // Applies the held list to this panel's tab.
    void BindData();
    // Acts on ended touches: 13 close, 11 and 12 the tabs, 21 to 30 the apps.
    void BtnClickCallBack(engine::Ref* sender, engine::ui::TouchEventType type);
    void goHome();
    void onKeyReleased(int keyCode) override;
    // Centres the panel's layout on the visible width: at the end of init, and again when the
    // view size changes (onVisibleSizeChanged), giving what init gives at that size.
    void layoutForView();
    void onVisibleSizeChanged(const engine::Size& size) override;

    static void showApp(const char* packageName);
    // 1002 to the host when showing, 1001 when hiding.
    static void showOrHideAd(bool show);
    static void AddNodeX(engine::Node* node, float factor);
    static void DoScale(engine::Node* node, float factor);
    static void DoScaleQuck(engine::Node* node, float factor);

    // The promotion server's base address: an https origin followed by "/", at most
    // kMaxServerBase characters. Set at build time; a run may set another. False (logged, the
    // address unchanged) for anything else.
    static bool setServerBase(const std::string& base);
    static const std::string& serverBase();
    static bool isServerBase(const std::string& base);
    static constexpr size_t kMaxServerBase = 347;
    // The list held for the process (empty until a reply with apps has arrived).
    static const std::vector<MAppmodel>& netApps();
    // Forgets the held list, so the next panel asks again (tests).
    static void clearNetApps();

    int mode = 0;
    std::array<DtModel*, promo::kEntries> appPics{};  // children of the panel's image view
    std::array<std::string, promo::kEntries> pkgListA;
    std::array<std::string, promo::kEntries> pkgListB;
    engine::Node* layoutRoot = nullptr;  // child of this panel, or null
    int netAppCount = 0;                 // size of the held list when this panel asked for it

protected:
    UIDating();
};
