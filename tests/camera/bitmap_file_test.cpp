// The BMP writer: the two headers and the pixels in three writes, and the system error when a file cannot be made.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "media/media_test_support.h"
#include "media/small_disk.h"

namespace {

// A file that cannot be opened gives an empty vector, which the size checks then catch.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Widens each byte by value, so it only suits the plain ASCII paths of the temporary directory.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

BITMAPINFOHEADER Header(LONG width, LONG height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    // Rows are padded to a multiple of 4 bytes: width 3 gives 9 bytes, rounded up to 12, times 2
    // rows = 24, the second case's size.
    h.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
    return h;
}

TEST(WriteBitmapFile, HeadersThenPixelsUnchanged) {
    tarnelo::testing_media::TempDir dir;
    const struct {
        const char* name;
        LONG width, height;
        DWORD pixels;
    } cases[] = {
        {"640x480", 640, 480, 921600}, {"odd width keeps its row padding", 3, 2, 24}, {"no frame yet", 640, 480, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("snap.bmp");
        BITMAPINFOHEADER header = Header(c.width, c.height);
        std::vector<BYTE> pixels(c.pixels);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 7);
        ASSERT_EQ(WriteBitmapFile(Wide(path).c_str(), c.pixels, &header, pixels.data()), 0);
        std::vector<uint8_t> file = ReadFile(path);
        // 54 = the 14-byte file header plus the 40-byte info header.
        ASSERT_EQ(file.size(), c.pixels + 54u);
        BITMAPFILEHEADER fileHeader;
        std::memcpy(&fileHeader, file.data(), sizeof fileHeader);
        // Copied out of the packed header, whose fields are not aligned.
        WORD type = fileHeader.bfType, reserved1 = fileHeader.bfReserved1, reserved2 = fileHeader.bfReserved2;
        DWORD size = fileHeader.bfSize, offBits = fileHeader.bfOffBits;
        // 0x4D42 read little-endian is the bytes 'B', 'M'.
        EXPECT_EQ(type, 0x4D42);
        EXPECT_EQ(size, c.pixels + 54u);
        EXPECT_EQ(reserved1, 0);
        EXPECT_EQ(reserved2, 0);
        EXPECT_EQ(offBits, 54u);
        // The info header follows the file header byte for byte, and the pixels follow it
        // unchanged.
        EXPECT_EQ(std::memcmp(file.data() + 14, &header, 40), 0);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 54));
    }
}

TEST(WriteBitmapFile, AFileThatCannotBeMadeGivesTheSystemErrorAndWritesNothing) {
    tarnelo::testing_media::TempDir dir;
    BITMAPINFOHEADER header = Header(2, 2);
    BYTE pixels[16] = {};
    std::string missing = dir.File("missing/snap.bmp");
    // The writer does not make missing folders, and the check after confirms none was made.
    EXPECT_EQ(WriteBitmapFile(Wide(missing).c_str(), 16, &header, pixels), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    // Only the sign is checked: any failure HRESULT is negative.
    EXPECT_EQ(WriteBitmapFile(u"", 16, &header, pixels) < 0, true) << "an empty name is never a file";
}

TEST(WriteBitmapFile, AFailingWriteReturnsItsErrorAndLeavesThePartialFileForTheCallerToRemove) {
    // An 8192-byte limit, far below the 921654 bytes of a 640x480 file, so the pixel write fails
    // partway.
    tarnelo::testing_media::SmallDisk disk(8192);
    ASSERT_TRUE(disk.ready()) << "neither a tmpfs nor a file size limit";
    const std::string path = disk.File("snap.bmp");
    BITMAPINFOHEADER header = Header(640, 480);
    std::vector<BYTE> pixels(header.biSizeImage, 0x5a);
    HRESULT hr = WriteBitmapFile(Wide(path).c_str(), header.biSizeImage, &header, pixels.data());
    // The limit is lifted before the checks so that reading the file back is not affected by it.
    disk.Lift();
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(disk.expectedError()));
    ASSERT_TRUE(std::filesystem::exists(path)) << "the writer leaves what it wrote";
    std::vector<uint8_t> file = ReadFile(path);
    ASSERT_GE(file.size(), 54u) << "the headers went in whole";
    EXPECT_LT(file.size(), header.biSizeImage + 54u) << "the pixels did not";
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(std::memcmp(file.data() + 14, &header, 40), 0);
}

}  // namespace
