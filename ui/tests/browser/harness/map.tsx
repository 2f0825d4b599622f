// The map panel on a fixture graph the test sets, with routes answered from a table and walks recorded;
// the vitals panel on props the test sets, fed by the bridge stand-in's GMCP answer.
import { useEffect, useState } from 'react';
import type { Root } from 'react-dom/client';
import { MapPanel, type MapPanelProps } from '../../../src/mapper/MapPanel';
import { useMapper, type MapStep } from '../../../src/mapper/useMapper';
import { defaultMapConfig } from '../../../src/blocks/defaults';
import { VitalsPanel, type VitalsPanelProps } from '../../../src/vitals/VitalsPanel';

type Fixture = Omit<MapPanelProps, 'onAutowalk' | 'routeTo' | 'onSetArea' | 'onBrowseArea'>;

declare global {
  interface Window {
    __map: {
      set: (change: Partial<Fixture>) => void;
      routes: Record<string, MapStep[] | null>;
      asked: [string, string][];
      walks: MapStep[][];
      setAreas: string[];
      browsed: string[];
    };
  }
}

const empty: Fixture = {
  connected: true, graph: { rooms: {}, edges: [] }, currentId: null, exits: [], currentArea: '', viewArea: '',
  knownAreas: [], fields: [], shape: 'square', configured: true,
};

function MapHarness() {
  const [props, setProps] = useState<Fixture>(empty);
  useEffect(() => {
    window.__map.set = (change) => setProps((p) => ({ ...p, ...change }));
  }, []);
  const m = window.__map;
  return (
    <div style={{ width: 600, height: 500 }}>
      <MapPanel
        {...props}
        onAutowalk={(steps) => m.walks.push(steps)}
        routeTo={async (area, id) => {
          m.asked.push([area, id]);
          return m.routes[id] ?? null;
        }}
        onSetArea={(a) => m.setAreas.push(a)}
        onBrowseArea={(a) => m.browsed.push(a)}
      />
    </div>
  );
}

export function mountMap(root: Root) {
  window.__map = { set: () => {}, routes: {}, asked: [], walks: [], setAreas: [], browsed: [] };
  root.render(<MapHarness />);
}

type VitalsFixture = Omit<VitalsPanelProps, 'sid'>;

declare global {
  interface Window {
    __vitals: { set: (change: Partial<VitalsFixture>) => void };
  }
}

function VitalsHarness() {
  const [props, setProps] = useState<VitalsFixture>({ connected: true, configured: false, vitals: [], horizontal: false });
  useEffect(() => {
    window.__vitals.set = (change) => setProps((p) => ({ ...p, ...change }));
  }, []);
  return (
    <div style={{ width: 600 }}>
      <VitalsPanel sid={3} {...props} />
    </div>
  );
}

export function mountVitals(root: Root) {
  window.__vitals = { set: () => {} };
  root.render(<VitalsHarness />);
}

declare global {
  interface Window {
    __mapper: { renders: number };
  }
}

// The hook and the panel together, as the dock wires them, over the bridge stand-in's answers.
function MapperHarness() {
  const config = { ...defaultMapConfig(), id: 'Room.Info.num', name: 'Room.Info.name', exits: 'Room.Info.exits', area: 'Room.Info.area' };
  const mapper = useMapper({ sid: 1, enabled: true, world: 'W', config, lastMove: () => null });
  window.__mapper.renders++;
  return (
    <div style={{ width: 600, height: 500 }}>
      <MapPanel connected graph={mapper.graph} currentId={mapper.currentId} exits={mapper.currentExits}
        currentArea={mapper.currentArea} viewArea={mapper.viewArea} knownAreas={mapper.knownAreas} fields={mapper.currentFields}
        shape="square" configured onAutowalk={() => {}} routeTo={mapper.routeTo} onSetArea={mapper.relabelArea}
        onBrowseArea={mapper.browseArea} />
    </div>
  );
}

export function mountMapper(root: Root) {
  window.__mapper = { renders: 0 };
  root.render(<MapperHarness />);
}
