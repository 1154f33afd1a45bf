#pragma once
// Keywords like those of a user's document, for the benchmarks' documents and the tests that
// need a screen of labels a user would have: every keyword its own, of one to six words (and
// more once a kind runs out of shorter ones) of 2 to 15 letters, so from a few characters to
// several lines' worth. Most are in plain English; a share is in accented Latin (French,
// German, Spanish, Polish, Czech; a few written with combining marks), long German compound
// words of two to five parts, Cyrillic (Russian, Ukrainian), Greek, Chinese, Japanese and
// Korean (words of two characters, written without blanks) and Arabic and Hebrew (a few with
// their vowel marks). The same seed makes the same keywords in the same order.

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace halvory::test_support {

inline constexpr std::string_view kEnglishWords[] = {
    "shoes",       "running",     "cheap",       "blue",         "widgets",     "garden",
    "tools",       "hotel",       "london",      "flights",      "insurance",   "car",
    "loans",       "mortgage",    "laptop",      "phone",        "case",        "wireless",
    "headphones",  "kitchen",     "table",       "chairs",       "office",      "desk",
    "lamp",        "led",         "bulbs",       "coffee",       "maker",       "tea",
    "organic",     "dog",         "food",        "cat",          "toys",        "baby",
    "stroller",    "wedding",     "dresses",     "mens",         "womens",      "kids",
    "jackets",     "winter",      "boots",       "summer",       "holiday",     "deals",
    "cruise",      "travel",      "paris",       "rome",         "tickets",     "concert",
    "guitar",      "lessons",     "piano",       "online",       "course",      "degree",
    "university",  "accommodation", "apartments", "rental",      "cottage",     "beach",
    "resort",      "spa",         "massage",     "yoga",         "mat",         "fitness",
    "tracker",     "protein",     "powder",      "vitamins",     "dental",      "clinic",
    "plumber",     "electrician", "roofing",     "repair",       "services",    "accountant",
    "lawyer",      "divorce",     "solicitor",   "refrigerators", "washing",    "machine",
    "vacuum",      "cleaner",     "photographers", "portrait",   "printing",    "canvas",
    "frames",      "bicycle",     "helmet",      "camping",      "tent",        "sleeping",
    "bag",         "fishing",     "rod",         "golf",         "clubs",       "tennis",
    "racket",      "skateboard",  "scooter",     "electric",     "vehicle",     "charger",
    "solar",       "panels",      "installation", "internationally", "certified", "translation",
    "spanish",     "english",     "dictionary",  "books",        "second",      "hand",
    "vintage",     "furniture",   "antique",     "jewellery",    "silver",      "rings",
    "diamond",     "watches",
};

inline constexpr std::string_view kAccentedWords[] = {
    "café",      "crème",     "château",    "vêtements",  "chaussures", "pâtisserie",
    "élégant",   "fenêtre",   "hôtel",      "garçon",     "noël",       "français",
    "où",        "déjà",      "größe",      "straße",     "gärtnerei",  "küche",
    "mädchen",   "schlüssel", "bäckerei",   "fußball",    "müller",     "öl",
    "günstig",   "schön",     "über",       "niño",       "señal",      "año",
    "jamón",     "camión",    "mañana",     "pequeño",    "corazón",    "canción",
    "acción",    "łódź",      "żółty",      "źródło",     "gęś",        "śniadanie",
    "księgarnia", "wycieczka", "sprzedaż",  "příliš",     "žluťoučký",  "kůň",
    "město",     "náměstí",   "smörgåsbord", "ærø",       "façade",     "naïve",
    "rosé",      "brûlée",    "jalapeño",   "piñata",     "crêpes",     "ragoût",
    // Written with a combining mark after the letter.
    "cafe\xcc\x81s", "noe\xcc\x88l", "man\xcc\x83" "ana", "a\xcc\x80-la-carte",
};

// Parts of German compounds: no part is the start of another, so a compound is made of its
// parts in one way only.
inline constexpr std::string_view kCompoundParts[] = {
    "donau",    "dampf",        "schiff",    "fahrts",    "gesellschafts", "kapitäns",
    "mütze",    "haus",         "tür",       "rahmen",    "kinder",        "wagen",
    "reifen",   "druck",        "prüfung",   "steuer",    "berater",       "büro",
    "möbel",    "kaffee",       "maschinen", "reinigung", "fenster",       "glas",
    "versicherungs", "vertrag", "fahrrad",   "ständer",   "garten",        "zaun",
    "pfosten",  "kraft",        "werk",      "strom",     "netz",          "betreiber",
    "lebensmittel", "lieferung", "wasser",   "kocher",    "feuer",         "löscher",
};

inline constexpr std::string_view kCyrillicWords[] = {
    "купить",     "дешево",    "москва",      "обувь",      "кроссовки",  "ремонт",
    "квартира",   "доставка",  "цветы",       "книги",      "телефон",    "ноутбук",
    "аренда",     "отель",     "билеты",      "авиабилеты", "страхование", "кредит",
    "ипотека",    "машина",    "автомобиль",  "запчасти",   "шины",       "диван",
    "кровать",    "кухня",     "мебель",      "одежда",     "платье",     "куртка",
    "зимняя",     "детская",   "игрушки",     "подарки",    "свадьба",    "юрист",
    "адвокат",    "врач",      "стоматолог",  "клиника",    "аптека",     "такси",
    "экскурсии",  "санкт-петербург", "киев",  "минск",      "україна",    "ціна",
    "знижка",     "магазин",   "интернет",    "бесплатно",  "срочно",     "недорого",
    "новый",      "лучший",    "отзывы",      "курсы",      "английский", "обучение",
    "работа",     "вакансии",  "їжа",         "європа",
};

inline constexpr std::string_view kGreekWords[] = {
    "ξενοδοχείο", "αθήνα",     "φθηνά",      "εισιτήρια",  "παπούτσια",   "καφές",
    "θεσσαλονίκη", "κρήτη",    "διακοπές",   "ενοικίαση",  "αυτοκίνητα",  "ασφάλεια",
    "δάνεια",     "σπίτι",     "διαμέρισμα", "έπιπλα",     "κουζίνα",     "ρούχα",
    "φορέματα",   "δώρα",      "παιχνίδια",  "βιβλία",     "υπολογιστής", "κινητό",
    "τηλέφωνο",   "οδοντίατρος", "γιατρός",  "δικηγόρος",  "μαθήματα",    "αγγλικά",
    "πτήσεις",    "ταξίδια",   "νησιά",      "παραλία",    "εστιατόριο",  "φαγητό",
    "κρασί",      "λάδι",      "μέλι",       "τυρί",       "γλυκά",       "λουλούδια",
    "γάμος",      "βάπτιση",   "δεξίωση",    "μουσική",    "κιθάρα",      "ελιές",
};

// Each of two characters: the words of a keyword are written one after another.
inline constexpr std::string_view kEastAsianWords[] = {
    "东京", "酒店", "便宜", "机票", "手机", "北京", "上海", "旅游", "鞋子", "服装", "保险",
    "汽车", "电脑", "家具", "厨房", "咖啡", "茶叶", "花店", "婚纱", "摄影", "培训", "英语",
    "大学", "租房", "公寓", "装修", "律师", "医院", "牙科", "药店", "快递", "外卖", "大阪",
    "旅館", "温泉", "格安", "航空", "予約", "通販", "中古", "新品", "送料", "無料", "激安",
    "人気", "化粧", "眼鏡", "時計", "서울", "호텔", "항공", "할인", "쇼핑", "여행", "보험",
    "대출", "부산", "제주", "카페", "맛집", "寿司", "京都", "札幌", "沖縄",
};

inline constexpr std::string_view kArabicWords[] = {
    "فندق",   "رخيص",   "القاهرة", "دبي",     "سيارات", "تأمين",   "قروض",   "شقق",
    "للإيجار", "عروض",  "طيران",   "تذاكر",   "أحذية",  "ملابس",   "هواتف",  "حواسيب",
    "أثاث",   "مطبخ",   "قهوة",    "عطور",    "ساعات",  "ذهب",     "مجوهرات", "هدايا",
    "زهور",   "مطعم",   "توصيل",   "مجاني",   "أفضل",   "سعر",     "جديد",   "مستعمل",
    "الرياض", "جدة",    "الدوحة",  "عمان",    "بيروت",  "دورات",   "تعليم",  "اللغة",
    "الإنجليزية", "محامي", "طبيب",  "أسنان",   "مستشفى", "صيدلية", "كِتَاب", "مَدْرَسَة",
};

inline constexpr std::string_view kHebrewWords[] = {
    "מלון",   "זול",    "ירושלים", "טיסות",  "נעליים", "ביטוח",  "הלוואות", "דירות",
    "להשכרה", "מכוניות", "רהיטים", "מטבח",   "קפה",    "בגדים",  "שמלות",   "מתנות",
    "פרחים",  "מסעדה",  "משלוח",   "חינם",   "מבצע",   "מחיר",   "חדש",     "שנייה",
    "חיפה",   "אילת",   "נתניה",   "קורסים", "אנגלית", "עורך",   "דין",     "רופא",
    "שיניים", "מרפאה",  "מרקחת",   "חופשה",  "צימר",   "ספרים",  "משחקים",  "צעצועים",
    "טלפון",  "מחשב",   "נייד",    "תכשיטים", "שעונים", "זהב",   "יין",     "שָׁלוֹם",
};

// A kind of keyword: its words, how they are joined, its share of the keywords in percent,
// and the share of each count of words (1 to 6) in percent.
struct KeywordKind {
  std::string_view name;
  std::span<const std::string_view> words;
  std::string_view joiner;
  int share;
  std::array<int, 6> wordCounts;
  bool capitalised = false;  // the first letter made a capital (German nouns)
};
inline constexpr std::array<int, 6> kSpacedCounts = {12, 30, 28, 16, 9, 5};
inline constexpr std::array<KeywordKind, 8> kKeywordKinds = {{
    {"english", kEnglishWords, " ", 60, kSpacedCounts},
    {"accented latin", kAccentedWords, " ", 10, kSpacedCounts},
    {"german compound", kCompoundParts, "", 6, {0, 30, 35, 25, 10, 0}, true},
    {"cyrillic", kCyrillicWords, " ", 7, kSpacedCounts},
    {"greek", kGreekWords, " ", 4, kSpacedCounts},
    {"chinese japanese korean", kEastAsianWords, "", 6, {10, 40, 30, 20, 0, 0}},
    {"arabic", kArabicWords, " ", 4, kSpacedCounts},
    {"hebrew", kHebrewWords, " ", 3, kSpacedCounts},
}};

class UserKeywords {
 public:
  explicit UserKeywords(std::uint64_t seed = 1) : state_(seed) {}

  // The next keyword, none made before by this maker. Each kind and count of words has its
  // own run of numbers, each number a different choice of words (a kind out of keywords of
  // a count goes on with one word more).
  std::string Next() {
    const std::uint64_t draw = Draw();
    size_t kind = 0;
    for (int at = static_cast<int>(draw % 100); at >= kKeywordKinds[kind].share; ++kind)
      at -= kKeywordKinds[kind].share;
    const KeywordKind& k = kKeywordKinds[kind];
    size_t words = 0;
    for (int at = static_cast<int>((draw >> 8) % 100); at >= k.wordCounts[words]; ++words)
      at -= k.wordCounts[words];
    ++words;
    const std::uint64_t choices = k.words.size();
    // The choices of `words` words there are, while they do not pass 2^62.
    const auto kinds = [&](size_t count) {
      std::uint64_t all = 1;
      for (size_t i = 0; i < count && all < (std::uint64_t{1} << 62) / choices; ++i) all *= choices;
      return all;
    };
    while (words + 1 < made_[kind].size() && made_[kind][words] >= kinds(words)) ++words;
    const std::uint64_t all = kinds(words);
    // The number's choice of words: its place in the run, spread over the choices (a step
    // with no factor in common with their count visits each once, from a start of the
    // run's own), written in digits of base `choices`, each digit a word.
    const unsigned __int128 start = Mixed(kind * 16 + words);
    std::uint64_t number = static_cast<std::uint64_t>(
        (static_cast<unsigned __int128>(made_[kind][words]++) * kSpread + start) % all);
    std::string keyword;
    for (size_t i = 0; i < words; ++i) {
      if (i > 0) keyword += k.joiner;
      keyword += k.words[static_cast<size_t>((number % choices + 7 * i) % choices)];
      number /= choices;
    }
    if (k.capitalised && !keyword.empty())
      keyword[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(keyword[0])));
    return keyword;
  }

 private:
  // A prime larger than any count of choices: it has no factor in common with them.
  static constexpr std::uint64_t kSpread = 1000000007;
  // SplitMix64's mix of a number.
  static std::uint64_t Mixed(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t Draw() {
    const std::uint64_t drawn = Mixed(state_);
    state_ += 0x9E3779B97F4A7C15ull;
    return drawn;
  }
  std::uint64_t state_;
  // Keywords made of each kind with each count of words (index: the count).
  std::array<std::array<std::uint64_t, 16>, kKeywordKinds.size()> made_{};
};

}  // namespace halvory::test_support
