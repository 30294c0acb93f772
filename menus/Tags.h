#pragma once
// The tags by which the screens find their widgets and by which they, the player bot (Autoplay)
// and the headless runner's `tap TAG` press them. The layout tags are the widgets' tags in the
// layouts (written by tools/assetgen); the others are set by the screens on the buttons they make.
// The numbers are fixed: the layouts, run scripts, tests and outside scripts use them as they are.

// Shared by several screens.
inline constexpr int kLayoutPanel = 906;  // the picture under a menu layout's root holding its widgets
inline constexpr int kMusicButton = 102;  // the music switch: the home screen's, the arcade games'
inline constexpr int kBackButton = 103;   // the back button in the upper left corner (BackButton.h)

// The home screen (HomeLayer, layout "solarsystem/solarsystem_bt.json").
inline constexpr int kHomeLevelsButton = 10;         // the large button to level selection
inline constexpr int kHomeGamesButton = 11;          // the large button to the game themes
inline constexpr int kHomeTitle = 951;               // the title picture
inline constexpr int kHomeExitButton = kBackButton;  // the exit button in the lower left corner

// The game-theme screen (GameThemeLayer, layout "solarsystem/solarsystem_gamegk.json").
inline constexpr int kThemeMoonButton = 0;          // starts the moon game
inline constexpr int kThemeAstronautButton = 1;     // starts the astronaut game
inline constexpr int kThemeMoonCard = 11;           // the moon game's picture card (starts it too)
inline constexpr int kThemeAstronautCard = 12;      // the astronaut game's picture card (starts it too)
inline constexpr int kThemeMoonBest = 21;           // the moon game's best score, on its card
inline constexpr int kThemeAstronautBest = 22;      // the astronaut game's best score, on its card
inline constexpr int kThemeMoonTrophy = 1005;       // the trophy on the moon card's score strip
inline constexpr int kThemeAstronautTrophy = 1007;  // the trophy on the astronaut card's score strip

// The level selection screen (GkLayer, layout "solarsystem/solarsystem_gk.json"): the button with
// tag kLevelButton0 + i opens level i + 1, for i from 0 to kLevelButtonCount - 1.
inline constexpr int kLevelButton0 = 0;      // the first level's button
inline constexpr int kLevelButtonCount = 8;  // how many level buttons there are, tags in a row

// The result panel (GameOverLayer, layout "solarsystem/solarsystem_win.json").
inline constexpr int kResultGamesButton = 11;  // back to the game themes
inline constexpr int kResultAgainButton = 12;  // plays the same game again
inline constexpr int kResultScore = 1087;      // the score's digits
inline constexpr int kResultIcon = 1088;       // the result icon, chosen by the score

// The level viewer (GameScene1), its arrows made by the screen.
inline constexpr int kViewerPreviousArrow = 10;  // to the previous level (1 wraps to 8)
inline constexpr int kViewerNextArrow = 11;      // to the next level (8 wraps to 1)
