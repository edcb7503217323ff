// Skin files above their bound are refused before they are read.
#include "ui_test_support.h"

#include "platform/duilib/UIXml.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <filesystem>
#include <fstream>

using namespace uitest;

namespace {

// Gives each test an empty directory of its own as the resource path, so its oversized files stay
// out of the test skin.
class SkinLimits : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        // A writable array, because mkdtemp replaces the X's in place with the name it made.
        char tmpl[] = "/tmp/duilib_limits_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        CPaintManagerUI::SetResourcePath((dir + "/").c_str());
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        // The resource path is set for the whole process, so it must leave the removed directory
        // before other tests run.
        UseTestSkin();
    }
    void Write(const char* name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test loads it.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    std::string dir;
};

TEST_F(SkinLimits, XmlAboveItsBoundIsRefusedWithItsName) {
    const std::string head = "<Window><Label name=\"x\"/></Window>";
    std::string atBound = head;
    // Blanks after the root element are valid XML, so this file and the next, one byte longer,
    // differ in size alone.
    atBound.resize(static_cast<std::size_t>(kMaxSkinXmlBytes), ' ');
    Write("at_bound.xml", atBound);
    Write("above.xml", atBound + " ");

    std::string error;
    EXPECT_NE(LoadXmlResource("at_bound.xml", &error), nullptr) << error;
    // Cleared so the message checked below can come from the second load alone.
    error.clear();
    EXPECT_EQ(LoadXmlResource("above.xml", &error), nullptr);
    EXPECT_NE(error.find("larger than 8 MiB"), std::string::npos) << error;
    EXPECT_NE(error.find("above.xml"), std::string::npos) << error;
    // The resource manager and a language load go through the same reader.
    EXPECT_FALSE(CResourceManager::GetInstance()->LoadLanguage("above.xml"));
}

TEST_F(SkinLimits, ImagesAboveTheirBoundAreNotLoaded) {
    QImage img(4, 3, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buffer, "PNG"));
    // Bytes after the image's end leave it readable; only the size differs.
    std::string padded = png.toStdString();
    // One byte above the bound is enough to be refused.
    padded.resize(static_cast<std::size_t>(kMaxSkinImageBytes) + 1, '\0');
    Write("small.png", png.toStdString());
    Write("padded.png", padded);

    TImageInfo* small = CRenderEngine::LoadImage(STRINGorID("small.png"));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->nX, 4);
    // The loaded image belongs to the caller here, as no manager holds it.
    CRenderEngine::FreeImage(small);
    EXPECT_EQ(CRenderEngine::LoadImage(STRINGorID("padded.png")), nullptr);
}

}  // namespace
