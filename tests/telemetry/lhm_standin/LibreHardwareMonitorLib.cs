// A stand-in for LibreHardwareMonitorLib with only the public surface our
// shim uses, serving a sensor tree from the library's own web-server dump
// (data.json). Tests and benchmarks only.
//
// Behaviour, as the real library where it matters to the shim:
//  - `Computer` lists only the hardware groups that were enabled before Open
//    (CPU, board, GPU, memory, storage, network, controller), all off by default;
//  - a sensor has no value until its own hardware's Update() ran;
//  - tree file: $VELMORA_STANDIN_TREE, else standin_tree.json beside this dll;
//  - $VELMORA_STANDIN_FAIL = "open" makes Open throw, "update" makes every
//    Update throw (read at each call, so a test can lift it).
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Text;

namespace LibreHardwareMonitor.Hardware
{
    public enum HardwareType { Motherboard, SuperIO, Cpu, Memory, GpuNvidia, GpuAmd, GpuIntel, Storage, Network, Cooler, EmbeddedController, Psu, Battery }

    public enum SensorType { Voltage, Current, Power, Clock, Temperature, Load, Frequency, Fan, Flow, Control, Level, Factor, Data, SmallData, Throughput, TimeSpan, Energy, Noise }

    public interface IElement { }

    public interface IHardware : IElement
    {
        HardwareType HardwareType { get; }
        string Name { get; set; }
        IHardware[] SubHardware { get; }
        ISensor[] Sensors { get; }
        void Update();
    }

    public interface ISensor : IElement
    {
        string Name { get; set; }
        SensorType SensorType { get; }
        float? Value { get; }
    }

    public class Computer
    {
        readonly List<IHardware> hardware = new List<IHardware>();
        bool open;

        public bool IsCpuEnabled { get; set; }
        public bool IsGpuEnabled { get; set; }
        public bool IsMemoryEnabled { get; set; }
        public bool IsMotherboardEnabled { get; set; }
        public bool IsControllerEnabled { get; set; }
        public bool IsNetworkEnabled { get; set; }
        public bool IsStorageEnabled { get; set; }
        public bool IsPsuEnabled { get; set; }
        public bool IsBatteryEnabled { get; set; }

        public IList<IHardware> Hardware { get { return hardware.AsReadOnly(); } }

        public void Open()
        {
            if (open) return;
            if (Standin.Fails("open")) throw new InvalidOperationException("stand-in: the driver refused to load");
            foreach (StandinHardware hw in Standin.Load())
                if (Enabled(hw.HardwareType)) hardware.Add(hw);
            open = true;
        }

        public void Close()
        {
            hardware.Clear();
            open = false;
        }

        bool Enabled(HardwareType kind)
        {
            switch (kind)
            {
                case HardwareType.Cpu: return IsCpuEnabled;
                case HardwareType.Motherboard: return IsMotherboardEnabled;
                case HardwareType.GpuNvidia: case HardwareType.GpuAmd: case HardwareType.GpuIntel: return IsGpuEnabled;
                case HardwareType.Memory: return IsMemoryEnabled;
                case HardwareType.Storage: return IsStorageEnabled;
                case HardwareType.Network: return IsNetworkEnabled;
                case HardwareType.Cooler: return IsControllerEnabled;
                default: return false;
            }
        }
    }

    sealed class StandinSensor : ISensor
    {
        readonly float? served;
        float? value;

        public StandinSensor(string name, SensorType type, float? served)
        {
            Name = name;
            SensorType = type;
            this.served = served;
        }

        public string Name { get; set; }
        public SensorType SensorType { get; private set; }
        public float? Value { get { return value; } }
        internal void Refresh() { value = served; }
    }

    sealed class StandinHardware : IHardware
    {
        internal readonly List<StandinSensor> sensors = new List<StandinSensor>();
        internal readonly List<IHardware> subs = new List<IHardware>();

        public StandinHardware(HardwareType kind, string name)
        {
            HardwareType = kind;
            Name = name;
        }

        public HardwareType HardwareType { get; private set; }
        public string Name { get; set; }
        public IHardware[] SubHardware { get { return subs.ToArray(); } }
        public ISensor[] Sensors { get { return sensors.ToArray(); } }

        public void Update()
        {
            if (Standin.Fails("update")) throw new IOException("stand-in: sensor read failed");
            foreach (StandinSensor s in sensors) s.Refresh();
        }
    }

    static class Standin
    {
        internal static bool Fails(string step)
        {
            return Environment.GetEnvironmentVariable("VELMORA_STANDIN_FAIL") == step;
        }

        internal static List<StandinHardware> Load()
        {
            string file = Environment.GetEnvironmentVariable("VELMORA_STANDIN_TREE");
            if (string.IsNullOrEmpty(file))
                file = Path.Combine(Path.GetDirectoryName(typeof(Standin).Assembly.Location), "standin_tree.json");
            object doc = new Json(File.ReadAllText(file, Encoding.UTF8)).Parse();
            var top = new List<StandinHardware>();
            Walk((Dictionary<string, object>)doc, null, top);
            return top;
        }

        // Sensors of group nodes go to the hardware item above them; hardware
        // nodes become items (top level, or sub-hardware of the item above).
        static void Walk(Dictionary<string, object> node, StandinHardware hw, List<StandinHardware> top)
        {
            foreach (object o in (List<object>)node["Children"])
            {
                var child = (Dictionary<string, object>)o;
                string text = (string)child["Text"];
                if (child.ContainsKey("Type"))
                {
                    if (hw != null)
                    {
                        SensorType type;
                        if (!Enum.TryParse((string)child["Type"], out type)) type = SensorType.Noise;
                        string printed = (string)child["Value"];
                        hw.sensors.Add(new StandinSensor(text, type, ValueOf(printed, type)));
                    }
                    continue;
                }
                object icon;
                HardwareType? kind = KindOf(child.TryGetValue("ImageURL", out icon) ? (string)icon : "");
                if (kind.HasValue)
                {
                    var item = new StandinHardware(kind.Value, text);
                    Walk(child, item, top);
                    if (hw != null) hw.subs.Add(item);
                    else top.Add(item);
                }
                else
                {
                    Walk(child, hw, top);
                }
            }
        }

        static HardwareType? KindOf(string icon)
        {
            if (icon.Contains("cpu.png")) return HardwareType.Cpu;
            if (icon.Contains("nvidia.png")) return HardwareType.GpuNvidia;
            if (icon.Contains("ati.png") || icon.Contains("amd.png")) return HardwareType.GpuAmd;
            if (icon.Contains("intel.png")) return HardwareType.GpuIntel;
            if (icon.Contains("mainboard.png")) return HardwareType.Motherboard;
            if (icon.Contains("chip.png")) return HardwareType.SuperIO;
            if (icon.Contains("ram.png")) return HardwareType.Memory;
            if (icon.Contains("hdd.png")) return HardwareType.Storage;
            if (icon.Contains("nic.png")) return HardwareType.Network;
            return null;
        }

        // The web server prints "40,0 °C", "3149.9 MHz", "12,5 KB/s", "NaN",
        // "-"; the library's value is the number (rates in B/s).
        static float? ValueOf(string printed, SensorType type)
        {
            string t = printed.Trim();
            int end = 0;
            while (end < t.Length && ("0123456789-+,.eE".IndexOf(t[end]) >= 0)) ++end;
            string number = t.Substring(0, end).Replace(',', '.');
            if (number.StartsWith("+")) number = number.Substring(1);
            double v;
            if (number.Length == 0 ||
                !double.TryParse(number, NumberStyles.AllowLeadingSign | NumberStyles.AllowDecimalPoint | NumberStyles.AllowExponent,
                                 CultureInfo.InvariantCulture, out v) ||
                double.IsNaN(v) || double.IsInfinity(v))
                return null;
            if (type == SensorType.Throughput)
            {
                if (t.Contains("KB/s")) v *= 1024.0;
                else if (t.Contains("MB/s")) v *= 1048576.0;
            }
            return (float)v;
        }
    }

    // Just enough JSON for data.json: objects, arrays, strings, numbers, literals.
    sealed class Json
    {
        readonly string s;
        int i;

        public Json(string text) { s = text; }

        public object Parse()
        {
            object v = Value();
            Space();
            if (i != s.Length) throw new FormatException("trailing text in JSON");
            return v;
        }

        void Space() { while (i < s.Length && char.IsWhiteSpace(s[i])) ++i; }

        object Value()
        {
            Space();
            if (i >= s.Length) throw new FormatException("JSON ends early");
            char c = s[i];
            if (c == '{') return Object();
            if (c == '[') return Array();
            if (c == '"') return String();
            if (s.Substring(i).StartsWith("true")) { i += 4; return true; }
            if (s.Substring(i).StartsWith("false")) { i += 5; return false; }
            if (s.Substring(i).StartsWith("null")) { i += 4; return null; }
            int start = i;
            while (i < s.Length && "0123456789+-.eE".IndexOf(s[i]) >= 0) ++i;
            if (start == i) throw new FormatException("bad JSON at " + start);
            return double.Parse(s.Substring(start, i - start), CultureInfo.InvariantCulture);
        }

        Dictionary<string, object> Object()
        {
            var o = new Dictionary<string, object>();
            ++i;
            Space();
            if (s[i] == '}') { ++i; return o; }
            for (;;)
            {
                Space();
                string key = String();
                Space();
                if (s[i++] != ':') throw new FormatException("expected ':'");
                o[key] = Value();
                Space();
                char c = s[i++];
                if (c == '}') return o;
                if (c != ',') throw new FormatException("expected ',' or '}'");
            }
        }

        List<object> Array()
        {
            var a = new List<object>();
            ++i;
            Space();
            if (s[i] == ']') { ++i; return a; }
            for (;;)
            {
                a.Add(Value());
                Space();
                char c = s[i++];
                if (c == ']') return a;
                if (c != ',') throw new FormatException("expected ',' or ']'");
            }
        }

        string String()
        {
            if (s[i] != '"') throw new FormatException("expected a string");
            ++i;
            var b = new StringBuilder();
            for (;;)
            {
                char c = s[i++];
                if (c == '"') return b.ToString();
                if (c != '\\') { b.Append(c); continue; }
                char e = s[i++];
                switch (e)
                {
                    case 'n': b.Append('\n'); break;
                    case 't': b.Append('\t'); break;
                    case 'r': b.Append('\r'); break;
                    case 'b': b.Append('\b'); break;
                    case 'f': b.Append('\f'); break;
                    case 'u': b.Append((char)int.Parse(s.Substring(i, 4), NumberStyles.HexNumber)); i += 4; break;
                    default: b.Append(e); break;
                }
            }
        }
    }
}
