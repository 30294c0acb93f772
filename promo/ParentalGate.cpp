#include "promo/ParentalGate.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/base/Log.h"
#include "engine/boot/Boot.h"
#include "engine/event/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

using namespace engine;

namespace {
constexpr const char* kFont = "fonts/FZHuPo-M04S.fnt";
constexpr int kZGate = 300;  // above the more-games panel (110) and the result panel (100)
// In the backdrop picture's coordinates (1400 x 540, centred on the view): the card spans x 420
// to 980 and y 90 to 450, the strip behind the sum is centred at y 372.
const Vec2 kSumAt(700, 372);
constexpr float kAnswersY = 200;
constexpr float kAnswerX[3] = {540, 700, 860};
const Vec2 kCloseAt(950, 420);

long below(long n) { return n > 0 ? std::labs(lrand48()) % n : 0; }

ParentalGate* openIn(Scene* scene) {
    if (scene == nullptr) return nullptr;
    for (Node* n : scene->getChildren())
        if (auto* gate = dynamic_cast<ParentalGate*>(n)) return gate;
    return nullptr;
}
}  // namespace

bool ParentalGate::enabled() { return bootedParentalGate(); }

ParentalGate* ParentalGate::openGate() { return openIn(Director::getInstance()->getRunningScene()); }

void ParentalGate::guard(std::function<void()> handOver) {
    if (!handOver) return;
    if (!enabled()) {
        handOver();
        return;
    }
    Scene* scene = Director::getInstance()->getRunningScene();
    if (scene == nullptr || openIn(scene) != nullptr) return;
    if (ParentalGate* gate = create(std::move(handOver))) {
        scene->addChild(gate, kZGate);
        log("ParentalGate: %d + %d asked", gate->first, gate->second);
    }
}

ParentalGate* ParentalGate::create(std::function<void()> handOver) {
    auto* gate = new ParentalGate();
    if (!gate->init(std::move(handOver))) {
        delete gate;
        return nullptr;
    }
    gate->autorelease();
    return gate;
}

bool ParentalGate::init(std::function<void()> handOver) {
    if (!Layer::init()) return false;
    handOver_ = std::move(handOver);
    const Size visible = Director::getInstance()->getVisibleSize();

    // Two numbers from 11 to 19 and 5 to 13: sums a grown-up adds at a glance, beyond a small
    // child's counting. The wrong answers lie close by, so guessing from their look fails too.
    first = 11 + int(below(9));
    second = 5 + int(below(9));
    answer = first + second;
    // The wrong answers lie 1 or 10 above and below: the right one cannot be told by its look.
    const int apart[2] = {1, 10};
    const std::array<int, 3> set = {answer, answer + apart[below(2)], answer - apart[below(2)]};
    const long at = below(3);  // the right answer's place among the three
    for (size_t i = 0; i < 3; ++i) choices[i] = set[(i + 3 - size_t(at)) % 3];

    // Every touch that reaches the gate stops here: nothing beneath it reacts while it is open.
    auto* blocker = EventListenerTouchOneByOne::create();
    blocker->setSwallowTouches(true);
    blocker->onTouchBegan = [](Touch*, Event*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(blocker, this);

    Sprite* backdrop = Sprite::create("comm/gate_panel.qtex");
    Node* holder = this;
    Vec2 offset(visible.width / 2 - 700, visible.height / 2 - 270);
    if (backdrop != nullptr) {
        backdrop->setAnchorPoint(Vec2(0.5f, 0.5f));
        backdrop->setPosition(Vec2(visible.width / 2, visible.height / 2));
        addChild(backdrop);
        holder = backdrop;
        offset = Vec2(0, 0);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d + %d", first, second);
    if (ui::TextBMFont* sum = ui::TextBMFont::create(text, kFont)) {
        sum->setName("gateSum");
        sum->setColor(Color3B{70, 60, 160});
        sum->setPosition(kSumAt + offset);
        holder->addChild(sum, 2);
    }
    auto handler = [this](Ref* s, ui::TouchEventType t) { BtnClickCallBack(s, t); };
    for (int i = 0; i < 3; ++i) {
        ui::Button* b = ui::Button::create("comm/gate_answer.qtex");
        if (b == nullptr) continue;
        b->setTag(kFirstAnswer + i);
        b->setPosition(Vec2(kAnswerX[i], kAnswersY) + offset);
        b->addTouchEventListener(handler);
        holder->addChild(b, 2);
        std::snprintf(text, sizeof text, "%d", choices[size_t(i)]);
        if (ui::TextBMFont* label = ui::TextBMFont::create(text, kFont)) {
            const Size s = b->getContentSize();
            label->setPosition(Vec2(s.width / 2, s.height / 2));
            b->addChild(label, 1);
        }
    }
    if (ui::Button* x = ui::Button::create("comm/gate_close.qtex")) {
        x->setTag(kClose);
        x->setScale(0.8f);
        x->setPosition(kCloseAt + offset);
        x->addTouchEventListener(handler);
        holder->addChild(x, 2);
    }
    return true;
}

void ParentalGate::BtnClickCallBack(Ref* sender, ui::TouchEventType type) {
    if (type != ui::TouchEventType::ENDED) return;
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (button == nullptr) return;
    const int tag = button->getTag();
    if (tag == kClose) {
        log("ParentalGate: closed");
        close();
        return;
    }
    const int index = tag - kFirstAnswer;
    if (index < 0 || index > 2) return;
    if (choices[size_t(index)] != answer) {
        log("ParentalGate: %d is not the answer", choices[size_t(index)]);
        close();
        return;
    }
    log("ParentalGate: passed");
    std::function<void()> handOver = std::move(handOver_);
    close();
    handOver();
}

void ParentalGate::close() {
    RefPtr<ParentalGate> hold(this);
    removeFromParentAndCleanup(true);
}
