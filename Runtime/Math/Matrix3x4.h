#pragma once
// Matrix3x4f: twelve float32 over 3 rows and 4 columns, column-major (element (row r, column c) at index
// c * 3 + r). Stored fields are named "e" + row + column, "e00", "e01", ... "e23", row by row. Default-constructed
// to zero.

class Matrix3x4f
{
public:
    float m_Data[12];

    constexpr Matrix3x4f() : m_Data{} {}

    float& Get(int row, int column) { return m_Data[column * 3 + row]; }
    const float& Get(int row, int column) const { return m_Data[column * 3 + row]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
};
