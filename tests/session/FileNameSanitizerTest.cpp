/*
 * Table-driven check of sanitizeFileName: each row gives a track name and the exact base name
 * expected. The rows cover which characters turn into '_', how whitespace runs collapse and ends
 * are trimmed, and what passes through unchanged.
 */
#include "FileNameSanitizer.h"

#include "TestEnvironment.h"

#include <QtTest>

class FileNameSanitizerTest : public QObject
{
    Q_OBJECT

private slots:
    void sanitize_data();
    void sanitize();
};

void FileNameSanitizerTest::sanitize_data()
{
    QTest::addColumn<QString>("trackName");
    QTest::addColumn<QString>("baseName");

    QTest::newRow("colon, slash, question mark") << "AC/DC: Live?" << "AC_DC_ Live_";
    QTest::newRow("ampersand, apostrophe") << "Tom & Jerry's" << "Tom _ Jerry_s";
    QTest::newRow("percent") << "50% (mix)" << "50_ (mix)";
    QTest::newRow("backslashes") << "C:\\Takes\\Vox" << "C__Takes_Vox";
    QTest::newRow("every forbidden character")
        << QStringLiteral("a/b:c*d`e\"f'g|h<i>j?k&l\\m%n\x7fo")
        << "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o";
    QTest::newRow("tab, inner runs, both ends") << " \tTwo\t  words  " << "Two words";
    // Tab, newline, CR, VT and FF count as whitespace and become single spaces, unlike the
    // controls in the later row.
    QTest::newRow("ASCII whitespace inside") << "a\tb\nc\rd\ve\ff" << "a b c d e f";
    QTest::newRow("Unicode whitespace inside")
        << QStringLiteral("a\u0085b\u00a0c\u2028d\u2029e\u3000f\u2003g") << "a b c d e f g";
    QTest::newRow("Unicode whitespace at both ends")
        << QStringLiteral("\u00a0\u2028x\u3000\u0085") << "x";
    // Controls below space that are not whitespace each become '_', so five controls give five
    // underscores.
    QTest::newRow("controls below space")
        << QStringLiteral("a\x00\x01\x08\x0e\x1f b") << "a_____ b";
    // Zero-width space and U+FEFF are not whitespace here, so they survive along with accents,
    // kana and emoji.
    QTest::newRow("non-ASCII, zero-width and emoji kept")
        << QStringLiteral("Ünï ドラム\u200b\ufeff 🥁") << QStringLiteral("Ünï ドラム\u200b\ufeff 🥁");
    QTest::newRow("case, dots and device names kept") << "CON .. .Hidden" << "CON .. .Hidden";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only whitespace") << QStringLiteral(" \t\u00a0 ") << "";
}

void FileNameSanitizerTest::sanitize()
{
    QFETCH(QString, trackName);
    QFETCH(QString, baseName);
    QCOMPARE(sanitizeFileName(trackName), baseName);
}

NORVANE_TEST_MAIN(FileNameSanitizerTest)
#include "FileNameSanitizerTest.moc"
