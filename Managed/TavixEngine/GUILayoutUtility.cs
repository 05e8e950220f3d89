// Automatic layout. Every behaviour's OnGUI runs twice per event: first in a layout event, in which each GUILayout
// call records an entry (its size range and whether it stretches) in the group that is open, then in the event
// itself, in which the calls take the rectangles the layout handed out, in the same order. Between the two the
// behaviour's entries are laid out over the screen: widths first, then heights, since a wrapped text's height
// depends on its width. A GUILayout window lays out its own entries in a layout pass of its own before each run.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace TavixEngine
{
    // One size setting of a layout entry, made by GUILayout.Width and its siblings.
    public sealed class GUILayoutOption
    {
        internal enum Type { FixedWidth, FixedHeight, MinWidth, MaxWidth, MinHeight, MaxHeight, StretchWidth, StretchHeight }

        internal readonly Type type;
        internal readonly float value;

        internal GUILayoutOption(Type type, float value)
        {
            this.type = type;
            this.value = value;
        }
    }

    // One rectangle of a layout. Axis 0 runs across (x, widths), axis 1 down (y, heights).
    internal class GUILayoutEntry
    {
        internal readonly float[] min = new float[2];
        internal readonly float[] max = new float[2];
        internal readonly bool[] stretch = new bool[2];
        internal Rect rect = new Rect(0, 0, 0, 0);
        // Spacing outside the entry (margin) and, for groups, inside it (padding); null for none.
        internal GUIStyle style;
        GUILayoutOption[] m_Options;

        static readonly RectOffset s_NoOffset = new RectOffset();

        internal GUILayoutEntry(GUIStyle style, GUILayoutOption[] options)
        {
            this.style = style;
            m_Options = options;
            if (style != null)
            {
                stretch[0] = style.stretchWidth;
                stretch[1] = style.stretchHeight;
            }
        }

        internal RectOffset margin { get { return style != null && style.margin != null ? style.margin : s_NoOffset; } }
        internal RectOffset padding { get { return style != null && style.padding != null ? style.padding : s_NoOffset; } }

        internal float MarginStart(int axis) { return axis == 0 ? margin.left : margin.top; }
        internal float MarginEnd(int axis) { return axis == 0 ? margin.right : margin.bottom; }

        // The size range along the axis; the width is set before the heights are calculated.
        internal void Calc(int axis)
        {
            CalcContent(axis);
            ApplyOptions(axis);
        }
        protected virtual void CalcContent(int axis) {}

        internal virtual void Set(int axis, float position, float size) { SetOwn(axis, position, size); }

        // The entry's own rectangle along the axis.
        protected void SetOwn(int axis, float position, float size)
        {
            if (axis == 0)
            {
                rect.x = position;
                rect.width = size;
            }
            else
            {
                rect.y = position;
                rect.height = size;
            }
        }

        void ApplyOptions(int axis)
        {
            if (m_Options == null)
                return;
            foreach (GUILayoutOption option in m_Options)
            {
                if (option == null)
                    continue;
                switch (option.type)
                {
                case GUILayoutOption.Type.FixedWidth:
                case GUILayoutOption.Type.FixedHeight:
                    if (IsAxis(option.type == GUILayoutOption.Type.FixedWidth, axis))
                    {
                        min[axis] = max[axis] = option.value;
                        stretch[axis] = false;
                    }
                    break;
                case GUILayoutOption.Type.MinWidth:
                case GUILayoutOption.Type.MinHeight:
                    if (IsAxis(option.type == GUILayoutOption.Type.MinWidth, axis))
                    {
                        min[axis] = option.value;
                        max[axis] = Mathf.Max(max[axis], option.value);
                    }
                    break;
                case GUILayoutOption.Type.MaxWidth:
                case GUILayoutOption.Type.MaxHeight:
                    if (IsAxis(option.type == GUILayoutOption.Type.MaxWidth, axis))
                    {
                        max[axis] = option.value;
                        min[axis] = Mathf.Min(min[axis], option.value);
                        // A stretching entry stretches up to its maximum only.
                        stretch[axis] = false;
                    }
                    break;
                case GUILayoutOption.Type.StretchWidth:
                case GUILayoutOption.Type.StretchHeight:
                    if (IsAxis(option.type == GUILayoutOption.Type.StretchWidth, axis))
                        stretch[axis] = option.value != 0;
                    break;
                }
            }
        }

        static bool IsAxis(bool widthOption, int axis) { return widthOption == (axis == 0); }

        // Entries in a row or column: the gap between two is the larger of their facing margins.
        internal static float Gap(GUILayoutEntry before, GUILayoutEntry after, int axis)
        {
            return Mathf.Max(before.MarginEnd(axis), after.MarginStart(axis));
        }
    }

    // A control's rectangle, sized by its style and content.
    internal sealed class GUILayoutControlEntry : GUILayoutEntry
    {
        readonly GUIContent m_Content;
        readonly Vector2 m_Size;

        internal GUILayoutControlEntry(GUIContent content, GUIStyle style, GUILayoutOption[] options)
            : base(style, options)
        {
            m_Content = content;
            m_Size = style.CalcSize(content);
        }

        internal GUILayoutControlEntry(float width, float height, GUIStyle style, GUILayoutOption[] options)
            : base(style, options)
        {
            m_Size = new Vector2(width, height);
        }

        bool wraps { get { return m_Content != null && style.wordWrap; } }

        protected override void CalcContent(int axis)
        {
            if (axis == 0 && wraps && style.fixedWidth == 0)
                style.CalcMinMaxWidth(m_Content, out min[0], out max[0]);
            else if (axis == 1 && wraps && style.fixedHeight == 0)
                min[1] = max[1] = style.CalcHeight(m_Content, rect.width);
            else
                min[axis] = max[axis] = m_Size[axis];
        }
    }

    // Room along the row or column it is in: a fixed amount, or a flexible space that takes what is left.
    internal sealed class GUILayoutSpace : GUILayoutEntry
    {
        readonly int m_Axis;
        readonly float m_Size;

        internal GUILayoutSpace(int axis, float size, bool flexible) : base(null, null)
        {
            m_Axis = axis;
            m_Size = size;
            stretch[axis] = flexible;
        }

        protected override void CalcContent(int axis) { min[axis] = max[axis] = axis == m_Axis ? m_Size : 0; }
    }

    // A row (horizontal) or column (vertical) of entries. It stretches along an axis when one of them does.
    internal class GUILayoutGroup : GUILayoutEntry
    {
        internal readonly List<GUILayoutEntry> entries = new List<GUILayoutEntry>();
        // The axis the entries follow each other along.
        internal readonly int axis;
        int m_Cursor;

        internal GUILayoutGroup(bool vertical, GUIStyle style, GUILayoutOption[] options) : base(style, options)
        {
            axis = vertical ? 1 : 0;
        }

        internal void ResetCursor() { m_Cursor = 0; }

        // The next entry in the order they were recorded; null past the last.
        internal GUILayoutEntry Next() { return m_Cursor < entries.Count ? entries[m_Cursor++] : null; }
        internal Rect LastTaken(Rect none) { return m_Cursor > 0 ? entries[m_Cursor - 1].rect : none; }

        protected override void CalcContent(int along)
        {
            foreach (GUILayoutEntry entry in entries)
                entry.Calc(along);
            ContentRange(along, out min[along], out max[along], out stretch[along]);
            float pad = along == 0 ? padding.horizontal : padding.vertical;
            min[along] += pad;
            max[along] += pad;
        }

        // What the entries need along the axis, margins included.
        protected void ContentRange(int along, out float minSize, out float maxSize, out bool stretches)
        {
            minSize = maxSize = 0;
            stretches = false;
            int count = entries.Count;
            for (int i = 0; i < count; ++i)
            {
                GUILayoutEntry entry = entries[i];
                stretches |= entry.stretch[along];
                if (along == axis)
                {
                    float gap = i == 0 ? entry.MarginStart(along) : Gap(entries[i - 1], entry, along);
                    minSize += gap + entry.min[along];
                    maxSize += gap + entry.max[along];
                }
                else
                {
                    float margins = entry.MarginStart(along) + entry.MarginEnd(along);
                    minSize = Mathf.Max(minSize, entry.min[along] + margins);
                    maxSize = Mathf.Max(maxSize, entry.max[along] + margins);
                }
            }
            if (along == axis && count > 0)
            {
                minSize += entries[count - 1].MarginEnd(along);
                maxSize += entries[count - 1].MarginEnd(along);
            }
        }

        internal override void Set(int along, float position, float size)
        {
            base.Set(along, position, size);
            float padStart = along == 0 ? padding.left : padding.top;
            float pad = along == 0 ? padding.horizontal : padding.vertical;
            LayoutEntries(along, position + padStart, size - pad);
        }

        // Hands the entries their rectangles along the axis within [start, start + size).
        protected void LayoutEntries(int along, float start, float size)
        {
            int count = entries.Count;
            if (count == 0)
                return;
            if (along != axis)
            {
                foreach (GUILayoutEntry entry in entries)
                {
                    float room = size - entry.MarginStart(along) - entry.MarginEnd(along);
                    float given = entry.stretch[along] ? Mathf.Max(room, entry.min[along])
                                                      : Mathf.Clamp(room, entry.min[along], entry.max[along]);
                    entry.Set(along, start + entry.MarginStart(along), given);
                }
                return;
            }

            float gaps = entries[0].MarginStart(along) + entries[count - 1].MarginEnd(along);
            float minTotal = 0, maxTotal = 0;
            int stretchers = 0;
            for (int i = 0; i < count; ++i)
            {
                GUILayoutEntry entry = entries[i];
                if (i > 0)
                    gaps += Gap(entries[i - 1], entry, along);
                minTotal += entry.min[along];
                maxTotal += entry.max[along];
                if (entry.stretch[along])
                    ++stretchers;
            }
            // Short of room every entry gets its minimum; then each grows towards its maximum by the same share of
            // its range; what is left past every maximum goes in equal parts to the entries that stretch.
            float room2 = size - gaps;
            float grow = 0, extra = 0;
            if (room2 > minTotal)
            {
                if (room2 < maxTotal)
                    grow = (room2 - minTotal) / (maxTotal - minTotal);
                else
                {
                    grow = 1;
                    if (stretchers > 0)
                        extra = (room2 - maxTotal) / stretchers;
                }
            }
            float at = start + entries[0].MarginStart(along);
            for (int i = 0; i < count; ++i)
            {
                GUILayoutEntry entry = entries[i];
                float given = entry.min[along] + grow * (entry.max[along] - entry.min[along]);
                if (entry.stretch[along])
                    given += extra;
                entry.Set(along, at, given);
                at += given;
                if (i + 1 < count)
                    at += Gap(entry, entries[i + 1], along);
            }
        }
    }

    // A scroll view's group: it may be smaller than its entries, which are laid out from (0, 0) in the view, at
    // least as large as the scroll view and less the scrollbar a column too tall for it needs.
    internal sealed class GUILayoutScrollGroup : GUILayoutGroup
    {
        internal readonly float[] content = new float[2];
        // Whether this event's pass opened the scroll view for it.
        internal bool began;
        readonly float[] m_ContentMin = new float[2];
        readonly float m_BarWidth;

        internal GUILayoutScrollGroup(float barWidth, GUILayoutOption[] options) : base(true, null, options)
        {
            m_BarWidth = barWidth;
        }

        protected override void CalcContent(int along)
        {
            foreach (GUILayoutEntry entry in entries)
                entry.Calc(along);
            bool stretches;
            ContentRange(along, out m_ContentMin[along], out max[along], out stretches);
            // Anything fits into a scroll view: it takes the room its row or column leaves it.
            min[along] = 0;
            max[along] = Mathf.Max(max[along], m_ContentMin[along]);
            stretch[along] = true;
        }

        internal override void Set(int along, float position, float size)
        {
            SetOwn(along, position, size);
            content[along] = Mathf.Max(m_ContentMin[along], size);
            // Heights come last: a column taller than the view needs the vertical scrollbar, which narrows it.
            if (along == 1 && m_ContentMin[1] > size && content[0] <= rect.width)
            {
                content[0] = Mathf.Max(m_ContentMin[0], rect.width - m_BarWidth);
                LayoutEntries(0, 0, content[0]);
            }
            LayoutEntries(along, 0, content[along]);
        }
    }

    // The entries one behaviour or window recorded in its last layout event, and the groups open in this pass.
    internal sealed class GUILayoutCache
    {
        internal GUILayoutGroup root = new GUILayoutGroup(true, null, null);
        internal readonly Stack<GUILayoutGroup> open = new Stack<GUILayoutGroup>();
        internal bool recording;
        // One mismatch report per pass is enough.
        internal bool reported;
    }

    public class GUILayoutUtility
    {
        // A behaviour's entries live as long as its control-ID list, which the engine keeps for the behaviour's life.
        static readonly ConditionalWeakTable<IDList, GUILayoutCache> s_ScriptCaches =
            new ConditionalWeakTable<IDList, GUILayoutCache>();
        // For a pass without a list of its own.
        static readonly GUILayoutCache s_Unowned = new GUILayoutCache();
        static GUILayoutCache s_Current;
        static readonly Rect s_Dummy = new Rect(0, 0, 1, 1);

        // A behaviour's pass: in a layout event it records afresh, otherwise it hands out what it recorded.
        internal static void BeginScriptPass(IDList owner, Event e)
        {
            BeginPass(owner != null ? s_ScriptCaches.GetOrCreateValue(owner) : s_Unowned, e, null);
        }

        internal static void BeginPass(GUILayoutCache cache, Event e, GUILayoutGroup root)
        {
            s_Current = cache;
            cache.open.Clear();
            cache.reported = false;
            cache.recording = e != null && e.type == EventType.Layout;
            if (cache.recording)
                cache.root = root ?? new GUILayoutGroup(true, null, null);
            cache.root.ResetCursor();
            cache.open.Push(cache.root);
        }

        // The end of a behaviour's layout event: its entries laid out over the screen.
        internal static void EndScriptLayout()
        {
            GUILayoutCache cache = s_Current;
            if (cache == null || !cache.recording)
                return;
            CheckBalance(cache);
            GUILayoutGroup root = cache.root;
            root.Calc(0);
            root.Set(0, 0, Screen.width);
            root.Calc(1);
            root.Set(1, 0, Screen.height);
        }

        // Lays out a window's entries: the window is at least the size asked for and as large as its entries need.
        internal static Vector2 LayoutWindow(GUILayoutCache cache, Vector2 minimum)
        {
            CheckBalance(cache);
            GUILayoutGroup root = cache.root;
            root.Calc(0);
            float width = Mathf.Max(minimum.x, root.min[0]);
            root.Set(0, 0, width);
            root.Calc(1);
            float height = Mathf.Max(minimum.y, root.min[1]);
            root.Set(1, 0, height);
            return new Vector2(width, height);
        }

        internal static void EndPass() { s_Current = null; }

        static void CheckBalance(GUILayoutCache cache)
        {
            if (cache.open.Count != 1)
                Debug.LogError("GUILayout: Mismatched LayoutGroup. A BeginHorizontal, BeginVertical or " +
                               "BeginScrollView was not closed in this OnGUI.");
        }

        static GUILayoutCache Current()
        {
            GUIUtility.EnsurePass();
            return s_Current;
        }

        static void Report(GUILayoutCache cache)
        {
            if (!cache.reported)
                Debug.LogError("GUILayout: the controls of " + Event.current.type +
                               " differ from those of the layout event; use the same controls in both");
            cache.reported = true;
        }

        // The rectangle of the next entry when it is not a group, or a stand-in on a mismatch.
        static Rect NextRect(GUILayoutCache cache)
        {
            if (cache == null)
                return s_Dummy;
            GUILayoutEntry entry = cache.open.Peek().Next();
            if (entry != null && !(entry is GUILayoutGroup))
                return entry.rect;
            Report(cache);
            return s_Dummy;
        }

        static bool Recording(GUILayoutCache cache) { return cache != null && cache.recording; }

        // A rectangle for the content in the style.
        public static Rect GetRect(GUIContent content, GUIStyle style, params GUILayoutOption[] options)
        {
            GUILayoutCache cache = Current();
            if (!Recording(cache))
                return NextRect(cache);
            cache.open.Peek().entries.Add(
                new GUILayoutControlEntry(content ?? GUIContent.none, style ?? GUI.SkinStyle(s => null), options));
            return s_Dummy;
        }
        public static Rect GetRect(GUIContent content, GUIStyle style) { return GetRect(content, style, null); }

        // A rectangle of a fixed size.
        public static Rect GetRect(float width, float height, params GUILayoutOption[] options)
        {
            return GetRect(width, height, null, options);
        }
        public static Rect GetRect(float width, float height, GUIStyle style, params GUILayoutOption[] options)
        {
            GUILayoutCache cache = Current();
            if (!Recording(cache))
                return NextRect(cache);
            cache.open.Peek().entries.Add(new GUILayoutControlEntry(width, height, style, options));
            return s_Dummy;
        }

        internal static void Space(float pixels, bool flexible)
        {
            GUILayoutCache cache = Current();
            if (!Recording(cache))
            {
                if (cache != null && !(cache.open.Peek().Next() is GUILayoutSpace))
                    Report(cache);
                return;
            }
            GUILayoutGroup group = cache.open.Peek();
            group.entries.Add(new GUILayoutSpace(group.axis, pixels, flexible));
        }

        // Opens a group: recorded in a layout event, otherwise the recorded one (null on a mismatch).
        internal static GUILayoutGroup BeginGroup(GUILayoutGroup recorded)
        {
            GUILayoutCache cache = Current();
            if (cache == null)
                return null;
            GUILayoutGroup group = recorded;
            if (cache.recording)
                cache.open.Peek().entries.Add(recorded);
            else
            {
                GUILayoutGroup taken = cache.open.Peek().Next() as GUILayoutGroup;
                // On a mismatch the entries go to the stand-in group, so the closing call still balances.
                if (taken != null && taken.GetType() == recorded.GetType())
                    group = taken;
                else
                    Report(cache);
            }
            group.ResetCursor();
            cache.open.Push(group);
            return cache.recording ? null : group;
        }

        // Closes the open group; the group closed, or null when none was open.
        internal static GUILayoutGroup EndGroup()
        {
            GUILayoutCache cache = s_Current;
            if (cache == null)
                return null;
            if (cache.open.Count <= 1)
            {
                Debug.LogError("GUILayout: EndHorizontal, EndVertical or EndScrollView without a matching Begin");
                return null;
            }
            return cache.open.Pop();
        }

        // The rectangle of the last entry, or a stand-in in a layout event.
        public static Rect GetLastRect()
        {
            GUILayoutCache cache = Current();
            if (cache == null || cache.recording)
                return s_Dummy;
            return cache.open.Peek().LastTaken(s_Dummy);
        }
    }
}
