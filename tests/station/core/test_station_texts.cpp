/*
 * Tests the station's interface texts. Every key in both languages loads a non-empty text, and
 * those texts, taken as a set, equal the strings with ids from 102 up to kLastUiStringId. Chosen
 * English and Japanese texts must match exactly, and the finger-matched texts must follow their
 * finger number. Only two Japanese texts may hold an ideographic space, and any language or key
 * outside the table must load empty.
 */
#include <QSet>
#include <QTest>

#include "station/core/ui_text.h"
#include "qt_text.h"

using namespace dactyl::station;

class StationTextsTest : public QObject {
  Q_OBJECT
 private slots:
  void everyKeyHasOneStringPerLanguage() {
    // A set drops repeats, so comparing it with the table's set checks that the keys reach every
    // id in the range and no text beyond it.
    QSet<QString> fromKeys;
    for (int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE}) {
      for (int key = 0; key < kUiTextKeyCount; ++key) {
        const QString text = Q(LoadUiText(language, key));
        QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("language %1 key %2").arg(language).arg(key)));
        fromKeys.insert(text);
      }
    }
    // The 56 texts are exactly strings 102 to 157, each used once.
    QSet<QString> table;
    for (int id = 102; id <= kLastUiStringId; ++id) table.insert(Q(LoadUiString(id)));
    QCOMPARE(table.size(), 56);
    QCOMPARE(fromKeys, table);
    // The ids just before and after the range load empty, which pins the range's two ends.
    QVERIFY(Q(LoadUiString(kFirstUiStringId - 1)).isEmpty());
    QVERIFY(Q(LoadUiString(kLastUiStringId + 1)).isEmpty());
  }

  void exactTexts_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    // Rows give the language as a number: 1 for the English texts, 2 for the Japanese, as the
    // expected strings show.
    QTest::newRow("app name en") << 1 << int(TXT_APP_NAME) << QStringLiteral("Kest DactylStation");
    QTest::newRow("missing en") << 1 << int(TXT_DEVICE_MISSING)
                                << QStringLiteral("Device is Disconnected OR No correct SmartCard DLL existing");
    QTest::newRow("key 25 is string 108") << 1 << int(TXT_ENROLLING) << QStringLiteral("Enrollment is processing");
    QTest::newRow("key 6 is string 109") << 1 << int(TXT_NO_MATCH) << QStringLiteral("No matched finger");
    QTest::newRow("lift en") << 1 << int(TXT_LIFT_FINGER) << QStringLiteral("Lift your finger from the sensor");
    QTest::newRow("app name ja") << 2 << int(TXT_APP_NAME) << QString::fromUtf8("KEST指紋認証カード用指紋登録ソフト");
    QTest::newRow("missing ja") << 2 << int(TXT_DEVICE_MISSING)
                                << QString::fromUtf8("デバイスが接続されていません") + QChar(0x3000) +
                                       QString::fromUtf8("あるいは適切なスマートカード用ソフト(DLL)がありません");
    QTest::newRow("ready ja") << 2 << int(TXT_DEVICE_READY)
                              << QString::fromUtf8("ようこそ！") + QChar(0x3000) +
                                     QString::fromUtf8("デバイス準備完了");
    QTest::newRow("finger 5 matched ja") << 2 << int(TXT_FINGER_5_MATCHED)
                                         << QString::fromUtf8("指紋登録（5）が合致しました");
    QTest::newRow("cancel ja") << 2 << int(TXT_CANCEL) << QString::fromUtf8("キャンセル");
  }
  void exactTexts() {
    QFETCH(int, language);
    QFETCH(int, key);
    QFETCH(QString, text);
    QCOMPARE(Q(LoadUiText(language, key)), text);
  }

  void matchedTextFollowsFingerNumber() {
    for (int finger = 1; finger <= 5; ++finger) {
      // Key 11 + finger maps fingers 1 to 5 onto keys 12 to 16; for example, finger 3 is key 14,
      // "Finger 3 is matched".
      QCOMPARE(Q(LoadUiText(1, 11 + finger)), QStringLiteral("Finger %1 is matched").arg(finger));
      QCOMPARE(Q(LoadUiText(2, 11 + finger)), QString::fromUtf8("指紋登録（%1）が合致しました").arg(finger));
    }
  }

  void ideographicSpaceOnlyWhereListed() {
    for (int language : {1, 2}) {
      for (int key = 0; key < kUiTextKeyCount; ++key) {
        // Only these two Japanese texts join their halves with U+3000, as the exact rows above
        // build them, so any other text holding one fails.
        const bool listed = language == 2 && (key == TXT_DEVICE_MISSING || key == TXT_DEVICE_READY);
        QCOMPARE(Q(LoadUiText(language, key)).count(QChar(0x3000)), listed ? 1 : 0);
      }
    }
  }

  void outsideTheTableIsEmpty_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("key");
    // Each row puts one of language or key out of range and keeps the other at a value that loads
    // elsewhere.
    QTest::newRow("language 0") << 0 << 0;
    QTest::newRow("language 3") << 3 << 1;
    QTest::newRow("language -1") << -1 << 2;
    QTest::newRow("key 28") << 1 << 28;
    QTest::newRow("key -1") << 1 << -1;
    QTest::newRow("key -1 ja") << 2 << -1;
  }
  void outsideTheTableIsEmpty() {
    QFETCH(int, language);
    QFETCH(int, key);
    QVERIFY(Q(LoadUiText(language, key)).isEmpty());
  }

  void aboutMenuEntry() {
    // The About entry is loaded by its string id through LoadUiString, not through a language and
    // key.
    QCOMPARE(Q(LoadUiString(kAboutMenuStringId)), QString::fromUtf8("關於 DactylStation(&A)..."));
  }
};

QTEST_GUILESS_MAIN(StationTextsTest)
#include "test_station_texts.moc"
