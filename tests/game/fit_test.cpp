// Every screen on every view from 720 to 1400 units wide, with the screens' own moves applied:
// the widgets that matter lie whole inside the view and clear of each other (buttons counted
// 1.1 times their size, as a pulsing or pressed button grows), labels stay inside the cards that
// hold them, long best scores shrink into their strip, and the result panel is centred. Each
// button sits on the card it belongs to (centred under it on the theme screen, inside the result
// panel's card clear of its frame), and every level's art (the sun, the planet with its rings and
// moons, its name) lies whole inside the view all through its animation.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/LayoutReader.h"
#include "actors/ArmatureModel.h"
#include "actors/SpriteModel.h"
#include "engine/render/SpriteFrame.h"
#include "games/GameAstronaut.h"
#include "promo/DtModel.h"
#include "promo/UIDating.h"
#include "games/GameMoon.h"
#include "games/GameScene1.h"
#include "menus/GameOverLayer.h"
#include "menus/GameThemeLayer.h"
#include "menus/GkLayer.h"
#include "menus/HomeLayer.h"
#include "state/GameData.h"

using namespace engine;
using namespace gametest;

namespace {

// The node's content box in world (design) coordinates; layout buttons 1.1 times their size.
Rect worldBox(const Node* n, bool grows = true) {
    const Size s = n->getContentSize();
    Vec2 a = n->convertToWorldSpace(Vec2(0, 0)), b = n->convertToWorldSpace(Vec2(s.width, s.height));
    Rect r(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    if (grows && dynamic_cast<const ui::Button*>(n) != nullptr) {
        const float gx = r.size.width * 0.05f, gy = r.size.height * 0.05f;
        r = Rect(r.origin.x - gx, r.origin.y - gy, r.size.width + 2 * gx, r.size.height + 2 * gy);
    }
    return r;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

bool inside(const Rect& in, const Rect& out) {
    return in.origin.x >= out.origin.x && in.origin.y >= out.origin.y &&
           in.origin.x + in.size.width <= out.origin.x + out.size.width &&
           in.origin.y + in.size.height <= out.origin.y + out.size.height;
}

std::string describe(const Rect& r) {
    return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ") to (" +
           std::to_string(r.origin.x + r.size.width) + ", " + std::to_string(r.origin.y + r.size.height) + ")";
}

struct View {
    int w, h;
};

// From 4:3 to beyond 19.5:9, with the edges of the narrow-view move (850 and 851 wide).
const View kViews[] = {{720, 540}, {960, 640},  {850, 540},  {851, 540}, {1136, 640},
                       {960, 540}, {1170, 540}, {1200, 540}, {1400, 540}};

class FitTest : public GameFixture {
protected:
    // The buttons a screen places itself (corner buttons, arrows): where the screen computes, as
    // they are; they must only stay clear of the layout's widgets.
    struct Placed {
        Node* node;
    };
    Placed placed(Node* root, int tag) { return Placed{find(root, tag, true)}; }
    // A widget looked up under `root` by tag (a direct child when `direct`).
    Node* find(Node* root, int tag, bool direct = false) {
        Node* n = direct ? root->getChildByTag(tag) : ui::seekByTag(root, tag);
        EXPECT_NE(n, nullptr) << "tag " << tag;
        return n;
    }
    struct Piece {
        std::string name;
        Node* node;
        bool placedByScreen = false;
        Piece(std::string n, Node* node) : name(std::move(n)), node(node) {}
        Piece(std::string n, Placed p) : name(std::move(n)), node(p.node), placedByScreen(true) {}
    };
    // Each layout widget whole inside the view and clear of every other piece.
    void wholeAndApart(const std::vector<Piece>& nodes) {
        const float w = Director::getInstance()->getVisibleSize().width;
        const Rect view(0, 0, w, 540);
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].node == nullptr) continue;
            const Rect a = worldBox(nodes[i].node, !nodes[i].placedByScreen);
            if (!nodes[i].placedByScreen) {
                EXPECT_TRUE(inside(a, view))
                    << nodes[i].name << " is cut: " << describe(a) << " on a view " << w << " wide";
            }
            for (size_t j = i + 1; j < nodes.size(); ++j) {
                // Where two placed buttons meet, their own code placed both.
                if (nodes[j].node == nullptr || (nodes[i].placedByScreen && nodes[j].placedByScreen)) continue;
                const Rect b = worldBox(nodes[j].node, !nodes[j].placedByScreen);
                EXPECT_FALSE(overlaps(a, b)) << nodes[i].name << " " << describe(a) << " overlaps " << nodes[j].name
                                             << " " << describe(b) << " on a view " << w << " wide";
            }
        }
    }
    // The buttons of the scene's other layers (the more-games buttons), placed by their own code.
    std::vector<Piece> otherLayersButtons(Node* firstLayer) {
        std::vector<Piece> out;
        Scene* scene = Director::getInstance()->getRunningScene();
        if (scene == nullptr) return out;
        std::function<void(Node*)> walk = [&](Node* n) {
            if (auto* b = dynamic_cast<ui::Button*>(n); b != nullptr && b->isVisible())
                out.push_back({"more-games button " + std::to_string(b->getTag()), Placed{b}});
            for (Node* c : n->getChildren()) walk(c);
        };
        for (Node* layer : scene->getChildren())
            if (layer != firstLayer) walk(layer);
        return out;
    }
    // `pieces` with the scene's other layers' buttons added.
    std::vector<Piece> withOthers(Node* firstLayer, std::vector<Piece> pieces) {
        for (Piece& p : otherLayersButtons(firstLayer)) pieces.push_back(std::move(p));
        return pieces;
    }
    // A game's score bar: five-digit numbers clear of the bar's star and trophy (drawn on the bar's
    // picture at these distances from its left edge, with these half widths), and the bar drawn
    // above whatever flies or falls.
    template <class Game>
    void barsClearAndOnTop(Game* g) {
        ASSERT_NE(g, nullptr);
        const bool moon = std::is_same_v<Game, GameMoon>;
        Node* bar = find(g, moon ? 1074 : 1065);
        ASSERT_NE(bar, nullptr);
        g->score = 99999;
        if constexpr (std::is_same_v<Game, GameMoon>)
            g->bindCurrentScore();
        else
            g->bindCurrentScore(0);
        g->bestLabel->setString("99999");
        const Rect panel = worldBox(bar, false);
        const float mid = panel.midY();
        const Rect star(panel.minX() + 36 - 27, mid - 27, 54, 54);
        const Rect trophy(panel.minX() + (moon ? 186 : 208) - 25, mid - 25, 50, 50);
        for (Node* label : {static_cast<Node*>(g->scoreLabel), static_cast<Node*>(g->bestLabel)}) {
            const Rect digits = worldBox(label, false);
            EXPECT_FALSE(overlaps(digits, star))
                << "99999 " << describe(digits) << " runs into the star " << describe(star);
            EXPECT_FALSE(overlaps(digits, trophy))
                << "99999 " << describe(digits) << " covers the trophy " << describe(trophy);
            EXPECT_TRUE(inside(digits, panel)) << "99999 " << describe(digits) << " leaves its bar";
        }
        SpriteModel* ball = g->getOrCreateBall(0);
        ASSERT_NE(ball, nullptr);
        ASSERT_EQ(ball->getParent(), bar->getParent()) << "objects and the bar share a parent, so z-orders compare";
        EXPECT_GT(bar->getLocalZOrder(), ball->getLocalZOrder()) << "a stone is drawn over the score bar";
        EXPECT_GT(g->scoreLabel->getLocalZOrder(), ball->getLocalZOrder());
        ball->state = 0;
        ball->setVisible(false);
    }
    // Every level's art but its sky and twinkles, sampled through its animation: whole inside
    // the view (a little rounding allowed), so nothing is cut at the top or the sides.
    void levelArtWhole(float w) {
        for (int level = 1; level <= 8; ++level) {
            auto* viewer = dynamic_cast<GameScene1*>(start(GameScene1::createScene(level)));
            ASSERT_NE(viewer, nullptr);
            ASSERT_NE(viewer->actor, nullptr);
            for (int sample = 0; sample < 8; ++sample) {
                for (Node* part : viewer->actor->getChildren()) {
                    const std::string& name = part->getName();
                    if (name == "bg" || name.rfind("twinkle", 0) == 0 || name.rfind("orbit", 0) == 0 ||
                        !part->isVisible() || part->getOpacity() == 0)
                        continue;
                    // The picture's own box around its centre: the sun turns, and the corners of its
                    // turning square are bare.
                    const Size s = part->getContentSize();
                    const Vec2 c = part->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
                    const float k = viewer->actor->getScale();
                    const float hw = s.width * std::abs(part->getScaleX()) * k / 2,
                                hh = s.height * std::abs(part->getScaleY()) * k / 2;
                    const Rect box(c.x - hw, c.y - hh, 2 * hw, 2 * hh);
                    EXPECT_TRUE(inside(box, Rect(-1, -1, w + 2, 542)))
                        << "level " << level << ": " << name << " " << describe(box) << " is cut on a view " << w
                        << " wide";
                }
                stepSeconds(1.3f);
            }
        }
    }
    Node* start(Scene* scene, float seconds = 0) {
        Director::getInstance()->runWithScene(scene);
        stepFrames(1);
        if (seconds > 0) stepSeconds(seconds);
        return scene->getChildren().empty() ? nullptr : scene->getChildren()[0];
    }
};

}  // namespace

TEST_F(FitTest, MenusFitEveryView) {
    GameData* data = GameData::sharedGameData();
    data->moonScoreMax = 99999;
    data->astScoreMax = 1234567;
    for (const View& v : kViews) {
        Director::reset();
        boot(v.w, v.h);
        SCOPED_TRACE(std::to_string(v.w) + "x" + std::to_string(v.h));

        Node* home = start(HomeLayer::createScene(0));
        ASSERT_NE(home, nullptr);
        const std::vector<Piece> homePieces = withOthers(home, {{"levels button", find(home, 10)},
                                                                {"games button", find(home, 11)},
                                                                {"title", find(home, 951)},
                                                                {"exit", placed(home, 103)},
                                                                {"music", placed(home, 102)}});
        EXPECT_GT(homePieces.size(), 5u) << "the more-games buttons are there";
        wholeAndApart(homePieces);

        Node* theme = start(GameThemeLayer::createScene(0));
        ASSERT_NE(theme, nullptr);
        Node* moonCard = find(theme, 11);
        Node* astroCard = find(theme, 12);
        wholeAndApart(withOthers(theme, {{"moon card", moonCard},
                                         {"astronaut card", astroCard},
                                         {"moon start", find(theme, 0)},
                                         {"astronaut start", find(theme, 1)},
                                         {"back", placed(theme, 103)}}));
        // Each play button centred under its card, within the card's width.
        for (auto [card, start] : {std::pair{moonCard, 0}, {astroCard, 1}}) {
            ASSERT_NE(card, nullptr);
            Node* button = find(theme, start);
            ASSERT_NE(button, nullptr);
            const Rect c = worldBox(card, false), b = worldBox(button, false);
            EXPECT_NEAR(b.midX(), c.midX(), 1.0f)
                << "start button " << start << " " << describe(b) << " is off its card " << describe(c) << " on a view "
                << v.w * 540 / v.h << " wide";
            EXPECT_GE(b.minX(), c.minX()) << "start button " << start << " leaves its card";
            EXPECT_LE(b.maxX(), c.maxX()) << "start button " << start << " leaves its card";
        }
        for (auto [card, label, trophy] : {std::tuple{moonCard, 21, 1005}, {astroCard, 22, 1007}}) {
            ASSERT_NE(card, nullptr);
            Node* best = find(card, label);
            Node* cup = find(theme, trophy);
            ASSERT_NE(best, nullptr);
            ASSERT_NE(cup, nullptr);
            EXPECT_TRUE(inside(worldBox(best), worldBox(card))) << "best score " << label << " leaves its card";
            EXPECT_TRUE(inside(worldBox(cup), worldBox(card))) << "trophy " << trophy << " leaves its card";
            EXPECT_FALSE(overlaps(worldBox(best), worldBox(cup))) << "best score " << label << " runs into its trophy";
        }

        Node* levels = start(GkLayer::createScene(0));
        ASSERT_NE(levels, nullptr);
        std::vector<Piece> grid{{"back", placed(levels, 103)}};
        for (int i = 0; i < 8; ++i) grid.push_back({"level " + std::to_string(i + 1), find(levels, i)});
        wholeAndApart(withOthers(levels, grid));
    }
    data->moonScoreMax = 0;
    data->astScoreMax = 0;
}

TEST_F(FitTest, GamesAndTheResultPanelFitEveryView) {
    for (const View& v : kViews) {
        Director::reset();
        boot(v.w, v.h);
        const float w = Director::getInstance()->getVisibleSize().width;
        SCOPED_TRACE(std::to_string(v.w) + "x" + std::to_string(v.h));

        // The moon game once its tip has slid in.
        Node* moon = start(GameMoon::createScene(0), 0.5f);
        ASSERT_NE(moon, nullptr);
        wholeAndApart({{"tip", find(moon, 1093)},
                       {"score panel", find(moon, 1074)},
                       {"seconds left", find(moon, 1058)},
                       {"back", placed(moon, 103)}});
        wholeAndApart({{"score", find(moon, 1076)}, {"best", find(moon, 1075)}});

        barsClearAndOnTop(dynamic_cast<GameMoon*>(moon));

        Node* astro = start(GameAstronaut::createScene(0));
        ASSERT_NE(astro, nullptr);
        barsClearAndOnTop(dynamic_cast<GameAstronaut*>(astro));
        wholeAndApart({{"score panel", find(astro, 1065)},
                       {"astronaut", find(astro, 1043)},
                       {"heart 1", find(astro, 10)},
                       {"heart 2", find(astro, 11)},
                       {"heart 3", find(astro, 12)},
                       {"back", placed(astro, 103)}});

        Node* viewer = start(GameScene1::createScene(3));
        ASSERT_NE(viewer, nullptr);
        wholeAndApart(
            {{"left arrow", placed(viewer, 10)}, {"right arrow", placed(viewer, 11)}, {"back", placed(viewer, 103)}});
        levelArtWhole(w);

        // The result panel over each game: centred on the view, its pieces clear of each other.
        for (int kind : {0, 1}) {
            Node* game = start(kind == 0 ? GameMoon::createScene(0) : GameAstronaut::createScene(0));
            ASSERT_NE(game, nullptr);
            GameOverLayer* panel = GameOverLayer::create(kind, 12345);
            ASSERT_NE(panel, nullptr);
            game->addChild(panel, 100);
            Node* backdrop = find(panel, 906);
            ASSERT_NE(backdrop, nullptr);
            const Rect box = worldBox(backdrop);
            // Centred, but for the narrow views' move of its buttons, which the card follows.
            const float moved = GameData::get4sPoint(Vec2(0, 0), Size(w, 540), 50).x;
            EXPECT_NEAR(box.origin.x + box.size.width / 2, w / 2 + moved, 0.5f) << "the panel is off-centre";
            EXPECT_TRUE(inside(Rect(0, 0, w, 540), box)) << "the panel's backdrop leaves part of the view bare";
            wholeAndApart({{"result icon", find(panel, 1088)},
                           {"score", find(panel, 1087)},
                           {"back to the games", find(panel, 11)},
                           {"play again", find(panel, 12)}});
            // The card drawn on the backdrop: x 502 to 898, y 4 to 536 of its picture, inside a
            // frame 8 units wide. The buttons sit inside it, clear of the frame, and the game's
            // house button stays off the card.
            const Rect card(box.origin.x + 510, box.origin.y + 12, 380, 516);
            if (Node* house = placed(game, 103).node) {
                EXPECT_FALSE(overlaps(worldBox(house, false), Rect(box.origin.x + 502, box.origin.y + 4, 396, 532)))
                    << "the house button " << describe(worldBox(house, false)) << " lies on the card on a view " << w
                    << " wide";
            }
            for (int tag : {11, 12}) {
                Node* button = find(panel, tag);
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(inside(worldBox(button), card))
                    << "button " << tag << " " << describe(worldBox(button)) << " rides on the card's frame "
                    << describe(card) << " on a view " << w << " wide";
            }
        }
    }
}

// The more-games panel in both tabs on every view: its card (x 360 to 1040, y 20 to 520 of its
// 1400-wide picture) clear of the view's edges, the tabs and the close button whole inside the
// view and the card, the shown icons closed up in full rows of four with no hole, and each icon
// fitted to its slot whatever the size of the picture it shows.
TEST_F(FitTest, MoreGamesPanelFitsEveryViewAndItsIconsTheirSlots) {
    for (const View& v : kViews) {
        for (int mode : {0, 1}) {
            Director::reset();
            boot(v.w, v.h);
            const float w = Director::getInstance()->getVisibleSize().width;
            SCOPED_TRACE(std::to_string(v.w) + "x" + std::to_string(v.h) + " tab " + std::to_string(mode));
            Node* home = start(HomeLayer::createScene(0));
            ASSERT_NE(home, nullptr);
            UIDating* panel = UIDating::create(mode);
            ASSERT_NE(panel, nullptr);
            Director::getInstance()->getRunningScene()->addChild(panel, 110);
            Node* picture = find(panel, 10);
            ASSERT_NE(picture, nullptr);
            const Vec2 corner = picture->convertToWorldSpace(Vec2(0, 0));
            const Rect card(corner.x + 360, corner.y + 20, 680, 500);
            EXPECT_TRUE(inside(card, Rect(10, 0, w - 20, 540)))
                << "the card " << describe(card) << " touches the edges of a view " << w << " wide";
            for (int tag : {11, 12, 13}) {
                const Rect b = worldBox(find(panel, tag), false);
                EXPECT_TRUE(inside(b, Rect(0, 0, w, 540))) << "button " << tag << " " << describe(b) << " is cut";
                EXPECT_TRUE(inside(b, Rect(card.origin.x, card.origin.y, card.size.width + 10, card.size.height + 10)))
                    << "button " << tag << " " << describe(b) << " leaves the card";
            }
            // Shown icons: full rows of four, evenly spaced and centred on the card.
            std::vector<Rect> shown;
            for (int j = 0; j < 10; ++j) {
                DtModel* icon = panel->appPics[size_t(j)];
                ASSERT_NE(icon, nullptr);
                if (icon->isVisible()) shown.push_back(worldBox(icon, false));
            }
            ASSERT_EQ(shown.size(), 8u);
            for (size_t row = 0; row < 2; ++row) {
                float left = 1e9f, right = -1e9f;
                for (size_t k = row * 4; k < row * 4 + 4; ++k) {
                    EXPECT_NEAR(shown[k].midY(), shown[row * 4].midY(), 0.5f) << "icon " << k << " out of its row";
                    left = std::min(left, shown[k].minX());
                    right = std::max(right, shown[k].maxX());
                    if (k > row * 4) {
                        EXPECT_NEAR(shown[k].midX() - shown[k - 1].midX(), 150, 0.5f) << "a hole before icon " << k;
                    }
                }
                EXPECT_NEAR((left + right) / 2, card.midX(), 0.5f) << "row " << row << " is off the card's centre";
                EXPECT_TRUE(inside(Rect(left, shown[row * 4].minY(), right - left, shown[row * 4].size.height), card));
            }
            // A server's picture of any size fills its slot and no more.
            for (const char* big : {"solarsystem/home_bg.qjpg", "picOrbs/heart.qtex", "comm/gate_close.qtex"}) {
                DtModel* icon = panel->appPics[1];
                ASSERT_TRUE(icon->initWithFile(big)) << big;
                const Rect slot = worldBox(find(panel, 22), false);
                const Rect box = worldBox(icon, false);
                EXPECT_NEAR(box.midX(), slot.midX(), 0.5f) << big;
                EXPECT_NEAR(box.midY(), slot.midY(), 0.5f) << big;
                EXPECT_LE(box.size.width, slot.size.width + 0.5f) << big << " is wider than its slot";
                EXPECT_LE(box.size.height, slot.size.height + 0.5f) << big << " is taller than its slot";
                const Texture* t = icon->getTexture();
                ASSERT_NE(t, nullptr);
                const float units = icon->getSpriteFrame() != nullptr ? icon->getSpriteFrame()->unitsPerPixel() : 1.0f;
                // The picture's size in texture units (its pixels over its set's scale).
                const float drawnW = t->contentSize().width * units * icon->getScaleX();
                const float drawnH = t->contentSize().height * units * icon->getScaleY();
                EXPECT_LE(drawnW, slot.size.width + 0.5f) << big << " is drawn over its slot";
                EXPECT_LE(drawnH, slot.size.height + 0.5f) << big << " is drawn over its slot";
                EXPECT_TRUE(std::abs(drawnW - slot.size.width) < 1 || std::abs(drawnH - slot.size.height) < 1)
                    << big << " drawn " << drawnW << " x " << drawnH << " does not fill its slot " << describe(slot);
            }
        }
    }
}
